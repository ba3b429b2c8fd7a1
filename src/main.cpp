#include <cstdio>

int main() {
  std::puts("TORVA V2.01A");
  return 0;
}
