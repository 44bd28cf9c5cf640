// See ../README.md: the list of functions glibc lacks on this target is not needed here.
