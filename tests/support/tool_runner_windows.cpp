// Windows: the program runs with its standard streams on files in a private directory.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/tool_runner.h"

namespace torva::testing {
namespace {

// One argument as the C runtime of the started program splits it again.
std::string quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string result = "\"";
  size_t backslashes = 0;
  for (char ch : argument) {
    if (ch == '\\') {
      ++backslashes;
      continue;
    }
    result.append(ch == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    result.push_back(ch);
  }
  result.append(backslashes * 2, '\\');
  result.push_back('"');
  return result;
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  HANDLE handle = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return handle;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun spawn(const std::string& commandLine, const ScratchDir& dir, const std::string& stdinText,
              const std::vector<std::string>& extraEnv) {
  std::string block;
  for (char** entry = _environ; *entry != nullptr; ++entry) {
    if (::_strnicmp(*entry, "_last=", 6) == 0 || std::strncmp(*entry, "NO_COLOR=", 9) == 0)
      continue;
    block.append(*entry).push_back('\0');
  }
  for (const std::string& entry : extraEnv) block.append(entry).push_back('\0');
  block.push_back('\0');

  const std::string streams = makeTemporaryDirectory("torva-streams-");
  {
    std::ofstream in(streams + "\\in", std::ios::binary);
    in << stdinText;
  }
  HANDLE in = inheritable(streams + "\\in", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable(streams + "\\out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable(streams + "\\err", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  std::string line = commandLine;
  const BOOL started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                        block.data(), dir.path().c_str(), &startup, &process);
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  ToolRun run;
  if (started) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    run.status = static_cast<int>(status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  } else {
    run.status = 127;
  }
  run.out = slurp(streams + "\\out");
  run.err = slurp(streams + "\\err");
  std::error_code ignored;
  std::filesystem::remove_all(streams, ignored);
  return run;
}

}  // namespace

ToolRun runTool(const std::string& binary, const ScratchDir& dir,
                const std::vector<std::string>& args, const std::string& stdinText,
                const std::vector<std::string>& extraEnv) {
  std::string line;
  std::vector<std::string> argv = toolCommand(binary);
  argv.insert(argv.end(), args.begin(), args.end());
  for (const std::string& argument : argv) {
    if (!line.empty()) line.push_back(' ');
    line.append(quoted(argument));
  }
  return spawn(line, dir, stdinText, extraEnv);
}

ToolRun runShell(const ScratchDir& dir, const std::string& commandLine) {
  std::string line = "cmd.exe /c ";
  line.append(commandLine);
  return spawn(line, dir, "", {});
}

bool haveProgram(const std::string& program) {
  char found[MAX_PATH];
  return ::SearchPathA(nullptr, program.c_str(), ".exe", sizeof found, found, nullptr) != 0;
}

}  // namespace torva::testing
