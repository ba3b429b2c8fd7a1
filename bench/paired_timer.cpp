// Times two commands against each other as whole processes, in pairs: each round runs both, the
// order swapping from round to round so that neither always meets a warm or a cold cache first.
// Prints the median wall time of each side in microseconds and the median of the rounds' ratios
// (first / second), so that a load change during the run affects both sides of a round alike.
//
//   paired_timer ROUNDS SIDE ';' SIDE
//   SIDE:  [--dir D] [--fresh SRC DST]... [--remove F]... [--stdin F] [--stdout F] -- PROGRAM ARG...
//
// Before every timed run (outside the time) each --fresh copies SRC over DST and each --remove
// deletes F; relative paths are taken in --dir, where the command runs. Standard input comes from
// --stdin (default /dev/null), standard output goes to --stdout (default /dev/null), standard
// error to /dev/null. A run that exits with a non-zero status fails the whole measurement.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Side {
  std::string dir = ".";
  std::vector<std::pair<std::string, std::string>> fresh;
  std::vector<std::string> remove;
  std::string input = "/dev/null";
  std::string output = "/dev/null";
  std::vector<std::string> command;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "paired_timer: %s\n", why);
  std::fprintf(stderr,
               "usage: paired_timer ROUNDS SIDE ';' SIDE\n"
               "  SIDE: [--dir D] [--fresh SRC DST]... [--remove F]... [--stdin F] [--stdout F]"
               " -- PROGRAM ARG...\n");
  std::exit(2);
}

// Reads one side from argv[i...] up to the ';' or the end.
Side parseSide(int argc, char** argv, int& i) {
  Side side;
  auto value = [&](const char* option) -> std::string {
    if (i + 1 >= argc) usage(option);
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir") {
      side.dir = value("--dir needs a directory");
    } else if (a == "--fresh") {
      std::string from = value("--fresh needs two paths");
      side.fresh.emplace_back(from, value("--fresh needs two paths"));
    } else if (a == "--remove") {
      side.remove.push_back(value("--remove needs a path"));
    } else if (a == "--stdin") {
      side.input = value("--stdin needs a file");
    } else if (a == "--stdout") {
      side.output = value("--stdout needs a file");
    } else if (a == "--") {
      for (++i; i < argc && std::string(argv[i]) != ";"; ++i) side.command.push_back(argv[i]);
      if (i < argc) ++i;  // the ';'
      break;
    } else {
      usage(("unknown argument " + a).c_str());
    }
  }
  if (side.command.empty()) usage("a side has no command");
  return side;
}

std::filesystem::path inDir(const Side& side, const std::string& path) {
  return std::filesystem::path(side.dir) / path;
}

// One timed run of the side's command; returns microseconds.
double runOnce(const Side& side) {
  for (const auto& [from, to] : side.fresh) {
    std::filesystem::copy_file(inDir(side, from), inDir(side, to),
                               std::filesystem::copy_options::overwrite_existing);
  }
  for (const std::string& path : side.remove) std::filesystem::remove(inDir(side, path));
  std::vector<char*> args;
  for (const std::string& a : side.command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string input = inDir(side, side.input).string();
  const std::string output = inDir(side, side.output).string();

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("paired_timer: fork");
    std::exit(1);
  }
  if (child == 0) {
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0 || chdir(side.dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    std::perror("paired_timer: waitpid");
    std::exit(1);
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "paired_timer: %s failed (status %d)\n", side.command[0].c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage("no round count");
  const int rounds = std::atoi(argv[1]);
  if (rounds < 1) usage("the round count must be at least 1");
  int i = 2;
  const Side first = parseSide(argc, argv, i);
  const Side second = parseSide(argc, argv, i);
  if (i != argc) usage("more than two sides");

  // One untimed run of each loads the programs and files into the caches.
  runOnce(first);
  runOnce(second);
  std::vector<double> a;
  std::vector<double> b;
  std::vector<double> ratio;
  for (int round = 0; round < rounds; ++round) {
    double ta;
    double tb;
    if (round % 2 == 0) {
      ta = runOnce(first);
      tb = runOnce(second);
    } else {
      tb = runOnce(second);
      ta = runOnce(first);
    }
    a.push_back(ta);
    b.push_back(tb);
    ratio.push_back(ta / tb);
  }
  std::printf("%.0f %.0f %.4f\n", median(a), median(b), median(ratio));
  return 0;
}
