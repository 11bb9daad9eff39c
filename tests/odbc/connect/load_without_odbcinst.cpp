// Loads the driver named by argv[1] into a process in which the installer
// library cannot be found, and unloads it: what the driver writes to standard
// error at load and unload is all this program's standard error shows.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

// The driver's dlopen calls bind to this definition (the program comes first
// in the lookup order): the installer library is "not installed".
extern "C" __attribute__((visibility("default"))) void *dlopen(const char *file, int mode) {
  using Fn = void *(*)(const char *, int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && strstr(file, "libodbcinst") != nullptr) return nullptr;
  return real(file, mode);
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  void *driver = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (driver == nullptr) {
    printf("%s\n", dlerror());
    return 1;
  }
  dlclose(driver);
  return 0;
}
