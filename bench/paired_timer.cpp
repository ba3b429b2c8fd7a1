// Times commands against each other as whole processes, in rounds: each round runs every side,
// the order rotating from round to round so that no side always meets a warm or a cold cache
// first. Prints, for each side, the median wall time and the median processor time (user and
// system, the process and its threads) in microseconds, then the median of the rounds' ratios
// of the first side's wall time to each other side's, so that a load change during the run
// affects the sides of a round alike.
//
//   paired_timer ROUNDS SIDE ';' SIDE [';' SIDE]...
//   SIDE:  [--dir D] [--fresh SRC DST]... [--remove F]... [--stdin F] [--stdout F] -- PROGRAM
//   ARG...
//
// Output: WALL1 CPU1 WALL2 CPU2 ... RATIO2 RATIO3 ...
//
// Before every timed run (outside the time) each --fresh copies SRC over DST and each --remove
// deletes F; relative paths are taken in --dir, where the command runs. Standard input comes from
// --stdin (default /dev/null), standard output goes to --stdout (default /dev/null), standard
// error to /dev/null. A run that exits with a non-zero status fails the whole measurement.
#include <fcntl.h>
#include <sys/resource.h>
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
               "usage: paired_timer ROUNDS SIDE ';' SIDE [';' SIDE]...\n"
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

struct Times {
  double wall;  // microseconds
  double cpu;
};

// One timed run of the side's command.
Times runOnce(const Side& side) {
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
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("paired_timer: wait4");
    std::exit(1);
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "paired_timer: %s failed (status %d)\n", side.command[0].c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::exit(1);
  }
  auto micros = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
  };
  return {std::chrono::duration<double, std::micro>(end - start).count(),
          micros(usage.ru_utime) + micros(usage.ru_stime)};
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
  std::vector<Side> sides;
  while (i < argc) sides.push_back(parseSide(argc, argv, i));
  if (sides.size() < 2) usage("fewer than two sides");

  // One untimed run of each loads the programs and files into the caches.
  for (const Side& side : sides) runOnce(side);
  const size_t n = sides.size();
  std::vector<std::vector<double>> wall(n);
  std::vector<std::vector<double>> cpu(n);
  std::vector<std::vector<double>> ratio(n);
  std::vector<Times> times(n);
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < n; ++k) {
      const size_t s = (k + static_cast<size_t>(round)) % n;
      times[s] = runOnce(sides[s]);
    }
    for (size_t s = 0; s < n; ++s) {
      wall[s].push_back(times[s].wall);
      cpu[s].push_back(times[s].cpu);
      ratio[s].push_back(times[0].wall / times[s].wall);
    }
  }
  for (size_t s = 0; s < n; ++s) std::printf("%.0f %.0f ", median(wall[s]), median(cpu[s]));
  for (size_t s = 1; s < n; ++s) std::printf(s + 1 < n ? "%.4f " : "%.4f\n", median(ratio[s]));
  return 0;
}
