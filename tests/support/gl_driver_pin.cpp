// Linked, with -Wl,--wrap=glutCreateWindow, into every executable that opens
// a GLUT window in the tests (see kx_pin_gl_driver in cmake/kx.cmake).
//
// GLUT closes the X display when it shuts down (at exit, or when its main
// loop returns), which unloads the GL driver; the leak checker reports after
// that, when the driver's allocations no longer belong to a named module and
// the suppression file cannot match them. Each window creation therefore
// takes an extra reference on every loaded driver, so the driver stays
// mapped until the process is gone.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" int __real_glutCreateWindow(const char* title);

namespace {

bool isGlDriver(const char* path) {
  return path && (std::strstr(path, "_dri.so") || std::strstr(path, "libgallium"));
}

void pinGlDrivers() {
  // Names first, loads after: no dlopen while the loader's list is walked.
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (isGlDriver(info->dlpi_name))
          static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &drivers);
  for (const std::string& d : drivers) dlopen(d.c_str(), RTLD_LAZY | RTLD_NOLOAD);
}

}  // namespace

extern "C" int __wrap_glutCreateWindow(const char* title) {
  const int window = __real_glutCreateWindow(title);
  if (window > 0) pinGlDrivers();
  return window;
}
