/* A program that does nothing until its standard input closes: tests start copies of it under
   chosen names to see them among the running processes, and end it by closing the pipe. */
#include <unistd.h>

int main(void) {
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
  return 0;
}
