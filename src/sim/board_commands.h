#pragma once
// The board's command language. Commands start with '#' and arrive as bytes, split over
// reads or joined in one read in any way; the parser keeps what it has seen of a command
// between calls. Unknown commands are dropped at the first byte that cannot continue them.

#include <cstdint>
#include <string>
#include <vector>

namespace ahrs::sim {

enum class CommandKind {
  kOutputText,        // "#ot": text lines "#YPR=yaw,pitch,roll\r\n"
  kOutputAngles,      // "#ob": 12-byte binary angle frames
  kOutputRawSensors,  // "#osrb": 36-byte binary raw sensor frames
  kStreamOn,          // "#o1": continuous output
  kStreamOff,         // "#o0": output stops
  kErrorsOn,          // "#oe1"
  kErrorsOff,         // "#oe0"
  kSync,              // "#sXY": answer "#SYNCHXY\r\n"
};

struct BoardCommand {
  CommandKind kind;
  std::string text;  // the command as received, e.g. "#s00"
};

class CommandParser {
 public:
  // Appends every command completed by these bytes to out.
  void Feed(const std::uint8_t* bytes, std::size_t count, std::vector<BoardCommand>& out);
  void Reset() { pending_.clear(); }

 private:
  std::string pending_;
};

// The answer to a synchronisation request "#sXY".
std::string SyncAnswerFor(const std::string& request);

}  // namespace ahrs::sim
