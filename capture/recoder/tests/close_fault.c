/* Test helper, preloaded into ralvex: a close() of the file named by
 * CLOSE_FAIL_PATH fails with EIO after closing it, as a network file system
 * or a quota may report a lost write only at close. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int close(int fd) {
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
  const char *target = getenv("CLOSE_FAIL_PATH");
  char link[64], path[PATH_MAX];
  ssize_t length = -1;
  if (target) {
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    length = readlink(link, path, sizeof path - 1);
  }
  const int result = real(fd);
  if (result == 0 && length > 0) {
    path[length] = '\0';
    if (strcmp(path, target) == 0) {
      errno = EIO;
      return -1;
    }
  }
  return result;
}
