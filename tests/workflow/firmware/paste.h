#pragma once
// The report's paste instructions followed on a transcription of the firmware's user-setup
// section as a careful owner follows them: find the section the report names by its heading,
// replace as many of its lines as the report says, those after its comments, with the lines
// the report gives. An instruction that cannot be followed as written is an error.

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace ahrs::testing {

// The words of a line, without the punctuation around them.
inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Pastes every section of `report` into `setup`; the reason when one cannot be followed.
inline std::optional<std::string> PasteAsInstructed(std::vector<std::string>& setup,
                                                    const std::vector<std::string>& report) {
  const std::string find = "find the section that reads '";
  for (std::size_t i = 0; i < report.size(); ++i) {
    const std::size_t at = report[i].find(find);
    if (at == std::string::npos) continue;
    const std::size_t from = at + find.size();
    const std::string title = report[i].substr(from, report[i].rfind('\'') - from);
    if (i + 1 >= report.size() || report[i + 1].rfind("Replace ", 0) != 0) {
      return "no line says what to replace in '" + title + "'";
    }
    const std::size_t digit = report[i + 1].find_first_of("0123456789");
    if (digit == std::string::npos) return "no count of lines in: " + report[i + 1];
    const std::size_t count = std::stoul(report[i + 1].substr(digit));
    std::size_t first = i + 2;
    while (first < report.size() && report[first].empty()) ++first;
    std::size_t last = first;
    while (last < report.size() && !report[last].empty()) ++last;

    std::vector<std::size_t> headings;
    const std::vector<std::string> titleWords = Words(title);
    for (std::size_t k = 0; k < setup.size(); ++k) {
      if (setup[k].rfind("// ", 0) != 0) continue;
      const std::vector<std::string> words = Words(setup[k]);
      bool all = true;
      for (const std::string& w : titleWords) {
        bool found = false;
        for (const std::string& v : words) found = found || v == w;
        all = all && found;
      }
      if (all) headings.push_back(k);
    }
    if (headings.size() != 1) {
      return "the section '" + title + "' heads " + std::to_string(headings.size()) +
             " sections of the firmware";
    }
    std::size_t body = headings[0] + 1;
    while (body < setup.size() && setup[body].rfind("// ", 0) == 0) ++body;
    std::size_t end = body;
    while (end < setup.size() && !setup[end].empty()) ++end;
    if (end - body != count) {
      return "the section '" + title + "' has " + std::to_string(end - body) +
             " lines; the report says to replace " + std::to_string(count);
    }
    setup.erase(setup.begin() + static_cast<std::ptrdiff_t>(body),
                setup.begin() + static_cast<std::ptrdiff_t>(end));
    setup.insert(setup.begin() + static_cast<std::ptrdiff_t>(body),
                 report.begin() + static_cast<std::ptrdiff_t>(first),
                 report.begin() + static_cast<std::ptrdiff_t>(last));
    i = last;
  }
  return std::nullopt;
}

}  // namespace ahrs::testing
