// Stands in for pkexec once an administrator has agreed: runs exactly the argv it is given as
// root, in a clean environment as pkexec does. The tests that use it make a copy of it
// set-user-ID root that only the account under test may run.
#include <grp.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: %s /absolute/program [argument...]\n", argv[0]);
    return 127;
  }
  if (::setgroups(0, nullptr) != 0 || ::setgid(0) != 0 || ::setuid(0) != 0) {
    std::perror("pkexec stand-in");
    return 127;
  }
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char shell[] = "SHELL=/bin/sh";
  char user[] = "USER=root";
  char home[] = "HOME=/root";
  char* env[] = {path, shell, user, home, nullptr};
  ::execve(argv[1], argv + 1, env);
  std::perror(argv[1]);
  return 127;
}
