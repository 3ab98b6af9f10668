#include "sim/board_commands.h"

#include <array>
#include <string_view>

namespace ahrs::sim {

namespace {

struct KnownCommand {
  std::string_view text;
  CommandKind kind;
};

constexpr std::array<KnownCommand, 7> kCommands{{
    {"#ot", CommandKind::kOutputText},
    {"#ob", CommandKind::kOutputAngles},
    {"#osrb", CommandKind::kOutputRawSensors},
    {"#o1", CommandKind::kStreamOn},
    {"#o0", CommandKind::kStreamOff},
    {"#oe1", CommandKind::kErrorsOn},
    {"#oe0", CommandKind::kErrorsOff},
}};

// "#s" takes the next two bytes as its token, whatever they are.
constexpr std::string_view kSyncPrefix = "#s";
constexpr std::size_t kSyncLength = 4;

}  // namespace

void CommandParser::Feed(const std::uint8_t* bytes, std::size_t count,
                         std::vector<BoardCommand>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const char byte = static_cast<char>(bytes[i]);
    const bool inSyncToken = pending_.size() >= kSyncPrefix.size() &&
                             std::string_view(pending_).substr(0, 2) == kSyncPrefix;
    if (byte == '#' && !inSyncToken) {
      pending_.assign(1, '#');
      continue;
    }
    if (pending_.empty()) {
      continue;  // bytes between commands (line ends, noise)
    }
    pending_.push_back(byte);
    if (pending_.size() == kSyncLength && pending_.starts_with(kSyncPrefix)) {
      out.push_back({CommandKind::kSync, pending_});
      pending_.clear();
      continue;
    }
    bool isPrefix = pending_ == kSyncPrefix ||
                    (pending_.starts_with(kSyncPrefix) && pending_.size() < kSyncLength);
    for (const KnownCommand& command : kCommands) {
      if (pending_ == command.text) {
        out.push_back({command.kind, pending_});
        pending_.clear();
        isPrefix = true;
        break;
      }
      if (command.text.starts_with(pending_)) {
        isPrefix = true;
      }
    }
    if (!isPrefix) {
      pending_.clear();
    }
  }
}

std::string SyncAnswerFor(const std::string& request) {
  return "#SYNCH" + request.substr(kSyncPrefix.size()) + "\r\n";
}

}  // namespace ahrs::sim
