/*
 * Loads GDAL at run time and fills one table of its functions, once per process; callers must test
 * loaded before calling through it, and lastError turns GDAL's latest message into a reason.
 */
#include "asc/gdallib.h"

#include <dlfcn.h>

const Gdal& gdal() {
  static const Gdal loaded = [] {
    Gdal g;
    void* library = dlopen(ASC_GDAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return g;
    bool found = true;
// After one missing name, && skips the remaining lookups.
#define ASC_FIND(f) found = found && (g.f = reinterpret_cast<decltype(g.f)>(dlsym(library, #f))) != nullptr;
    ASC_GDAL_FUNCTIONS(ASC_FIND)
#undef ASC_FIND
    if (!found) return g;
    g.GDALAllRegister();
    // GDAL's messages come back as reasons, with the file they concern.
    g.CPLPushErrorHandler(g.CPLQuietErrorHandler);
    g.loaded = true;
    return g;
  }();
  return loaded;
}

std::string lastError(const Gdal& g, const std::string& what) {
  const char* message = g.CPLGetLastErrorMsg();
  return message != nullptr && *message != '\0' ? what + ": " + message : what;
}
