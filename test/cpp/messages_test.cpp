// The message tables against the error tables of docs/errors.md: every code
// span in the message column of the tables of its "Errors" section is a text
// of core/messages.h, and every text of that table is quoted there; the same
// for the "Matcher errors" section and node/matcher/matcher_messages.h. Also the
// filling of placeholders.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "node/matcher/matcher_messages.h"

namespace multifind {
namespace {

std::string errors_doc_section(const std::string& title) {
  std::ifstream file(MULTIFIND_ERRORS_DOC);
  std::stringstream text;
  text << file.rdbuf();
  const std::string all = text.str();
  const auto start = all.find("\n## " + title + "\n");
  const auto end = all.find("\n## ", start + 1);
  if (start == std::string::npos) return {};
  return all.substr(start, end - start);
}

// The code spans of a Markdown fragment: a run of backticks opens one and
// the next run of the same length closes it; one space is trimmed from each
// end when both are there.
std::vector<std::string> code_spans(const std::string& text) {
  std::vector<std::string> spans;
  std::size_t i = 0;
  while ((i = text.find('`', i)) != std::string::npos) {
    std::size_t ticks = 0;
    while (i + ticks < text.size() && text[i + ticks] == '`') ++ticks;
    const std::string fence(ticks, '`');
    std::size_t close = text.find(fence, i + ticks);
    while (close != std::string::npos && close + ticks < text.size() && text[close + ticks] == '`') {
      close = text.find(fence, close + ticks + 1);
    }
    if (close == std::string::npos) break;
    std::string span = text.substr(i + ticks, close - i - ticks);
    if (span.size() >= 2 && span.front() == ' ' && span.back() == ' ') span = span.substr(1, span.size() - 2);
    spans.push_back(span);
    i = close + ticks;
  }
  return spans;
}

// The code spans of the second column of every table row.
std::set<std::string> quoted_messages(const std::string& section) {
  std::set<std::string> quoted;
  std::istringstream lines(section);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("| ", 0) != 0 || line.rfind("|---", 0) == 0) continue;
    const auto first = line.find('|', 1);
    const auto second = line.find('|', first + 1);
    const std::string cell = line.substr(first + 1, second - first - 1);
    if (cell == " message ") continue;
    for (const auto& span : code_spans(cell)) quoted.insert(span);
  }
  return quoted;
}

}  // namespace

std::string errors_doc_section_for_tests(const std::string& title) { return errors_doc_section(title); }
std::set<std::string> quoted_messages_for_tests(const std::string& section) { return quoted_messages(section); }

namespace {

TEST(Messages, TheErrorsDocQuotesExactlyTheTable) {
  const std::string section = errors_doc_section("Errors");
  ASSERT_FALSE(section.empty()) << "no Errors section in " << MULTIFIND_ERRORS_DOC;
  const std::set<std::string> quoted = quoted_messages(section);
  std::set<std::string> table;
  for (const auto& row : kMessages) table.insert(std::string(row.text));
  for (const auto& text : table) EXPECT_TRUE(quoted.count(text)) << "not in docs/errors.md: " << text;
  for (const auto& text : quoted) EXPECT_TRUE(table.count(text)) << "in docs/errors.md but not in the table: " << text;
}

TEST(Messages, PlaceholdersAreFilled) {
  EXPECT_EQ(view_of(message(MessageId::GetElement, 12)), "Failed to get element with index `12`");
  EXPECT_EQ(view_of(message(MessageId::NotAString, "Number 42 ")),
            "Failed to convert JavaScript value `Number 42 ` into a string");
  EXPECT_EQ(view_of(message(MessageId::OutOfMemory)), "Out of memory");
}

}  // namespace
}  // namespace multifind

namespace multifind::node {
namespace {

TEST(MatcherMessages, TheErrorsDocQuotesExactlyTheTable) {
  const std::string section = multifind::errors_doc_section_for_tests("Matcher errors");
  ASSERT_FALSE(section.empty()) << "no Matcher errors section in " << MULTIFIND_ERRORS_DOC;
  const std::set<std::string> quoted = multifind::quoted_messages_for_tests(section);
  std::set<std::string> table;
  for (const auto& row : kMatcherMessages) table.insert(std::string(row.text));
  for (const auto& text : table) EXPECT_TRUE(quoted.count(text)) << "not in docs/errors.md: " << text;
  for (const auto& text : quoted) EXPECT_TRUE(table.count(text)) << "in docs/errors.md but not in the table: " << text;
}

TEST(MatcherMessages, PlaceholdersAreFilledInOrder) {
  EXPECT_EQ(view_of(matcher_message(MatcherMessageId::ArgumentType, {"patterns[3]", "of type string", "type number (42)"})),
            "The \"patterns[3]\" argument must be of type string. Received type number (42)");
  EXPECT_EQ(view_of(matcher_message(MatcherMessageId::ConstructCall)),
            "Class constructor Matcher cannot be invoked without 'new'");
}

}  // namespace
}  // namespace multifind::node
