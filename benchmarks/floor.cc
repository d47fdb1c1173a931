// The floor of the whole-process benchmarks: a C++ program that only starts
// and exits, built with the same compiler and flags as ascimport and
// ascexport. The throw below (never taken) keeps the C++ runtime library
// among its dependencies. asc_floor loads it dynamically, as a C++ program
// does by default; asc_floor_static is linked statically, as the programs are.
int main(int argc, char**) {
  if (argc > 1000) throw argc;
  return 0;
}
