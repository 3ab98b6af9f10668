#pragma once
// A fuzzer's default input length, for every run (the suite's short one, scripts/fuzz and a
// run by hand): libFuzzer's own default of 4096 bytes is too short for some targets' seeds.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Adds -max_len=`bytes` to the command line in LLVMFuzzerInitialize unless it sets one.
inline void AddDefaultMaxLength(int* argc, char*** argv, std::size_t bytes) {
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static std::string maxLength = "-max_len=" + std::to_string(bytes);
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
  }
  // After the program's name: libFuzzer reads flags anywhere before the corpus folders.
  arguments.insert(arguments.begin() + 1, maxLength.data());
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
}
