// Prefilter::write and Prefilter::read: a prefilter's section of a
// serialized image, its rare bytes and fingerprints as they are, and the
// checks that keep its kernels within their blocks (automaton_image.h
// lists them). Tested by matcher_image_test.cpp and fuzz_deserialize.cpp.
#include "automaton/prefilter.h"

#include "automaton/image_fields.h"
#include "core/image_fault.h"

namespace multifind {

void Prefilter::write(ByteWriter& out) const {
  out.put_bytes(pair_offsets_, sizeof pair_offsets_);
  out.put_bytes(pair_bytes_, sizeof pair_bytes_);
  out.put_bytes(pair_folds_, sizeof pair_folds_);
  out.put<std::uint64_t>(pair_count_);
  out.put<std::uint64_t>(pair_width_);
  out.put<std::uint8_t>(anchors_first_);
  out.put_bytes(low_, sizeof low_);
  out.put_bytes(high_, sizeof high_);
  out.put_bytes(offsets_, sizeof offsets_);
  out.put<std::uint64_t>(width_);
  out.put<std::uint64_t>(span_);
}

Result<Prefilter> Prefilter::read(ByteReader& in, const FilterContext&) {
  Prefilter p;
  const bool complete = in.get_bytes(p.pair_offsets_, sizeof p.pair_offsets_) &&
                        in.get_bytes(p.pair_bytes_, sizeof p.pair_bytes_) &&
                        in.get_bytes(p.pair_folds_, sizeof p.pair_folds_) && read_size(in, p.pair_count_) &&
                        read_size(in, p.pair_width_) && read_flag(in, p.anchors_first_) &&
                        in.get_bytes(p.low_, sizeof p.low_) && in.get_bytes(p.high_, sizeof p.high_) &&
                        in.get_bytes(p.offsets_, sizeof p.offsets_) && read_size(in, p.width_) &&
                        read_size(in, p.span_);
  if (!complete) return fail(image_error(ImageFault::Truncated));
  if (p.pair_count_ > kMaxPairs) return fail(image_error(ImageFault::Filter));
  if (p.pair_width_ < 2 || p.pair_width_ > kMaxPairWidth) return fail(image_error(ImageFault::Filter));
  if (p.pair_count_ != 0) {
    // Rare bytes lie within the first 32 bytes of the shortest pattern.
    if (p.span_ < 1 || p.span_ > 32) return fail(image_error(ImageFault::Filter));
    for (std::size_t k = 0; k < p.pair_count_; ++k) {
      for (std::size_t j = 0; j < p.pair_width_; ++j) {
        if (p.pair_offsets_[k][j] >= p.span_) return fail(image_error(ImageFault::Filter));
      }
    }
    p.choose_pairs_kernel();
  } else {
    // Fingerprint offsets lie within the first 8 bytes of the shortest
    // pattern: the vector kernels' last block holds no more.
    if (p.width_ < 1 || p.width_ > 4 || p.span_ < 1 || p.span_ > 8) return fail(image_error(ImageFault::Filter));
    for (std::size_t j = 0; j < p.width_; ++j) {
      if (p.offsets_[j] >= p.span_) return fail(image_error(ImageFault::Filter));
    }
    p.choose_fingerprint_kernel();
  }
  return p;
}

}  // namespace multifind
