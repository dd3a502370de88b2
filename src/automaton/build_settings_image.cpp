// BuildSettingsImage: the settings' two header bytes (build_settings_image.h).
#include "automaton/build_settings_image.h"

#include <cstdint>

namespace multifind {

void BuildSettingsImage::write(const BuildSettings& settings, ByteWriter& out) noexcept {
  // The enumerator's number is itself the stored byte, so renumbering MatchSemantics would change
  // what existing images mean.
  out.put(static_cast<std::uint8_t>(settings.semantics));
  out.put<std::uint8_t>(settings.fold_ascii_case ? 1 : 0);
}

std::optional<BuildSettings> BuildSettingsImage::read(ByteReader& in) noexcept {
  std::uint8_t semantics = 0, fold = 0;
  if (!in.get(semantics) || !in.get(fold)) return std::nullopt;
  // Checked before the cast below: a semantics byte of 3 or a folding byte of 2 yields nullopt.
  // The bound relies on LeftmostLongest staying the highest enumerator.
  if (semantics > static_cast<std::uint8_t>(MatchSemantics::LeftmostLongest) || fold > 1) return std::nullopt;
  BuildSettings settings;
  settings.semantics = static_cast<MatchSemantics>(semantics);
  settings.fold_ascii_case = fold != 0;
  return settings;
}

}  // namespace multifind
