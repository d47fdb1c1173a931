/*
 * Turns SVG text into PNG bytes with librsvg and cairo, whose functions are looked up at run time.
 * The first conversion opens the library and fills a table of function pointers that later
 * conversions share. A conversion parses the SVG, checks its size, renders it onto an image
 * surface and lets cairo hand back the encoded PNG in pieces. A failure leaves its message in
 * error.
 */
#include "plot/png.h"

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <cmath>

namespace {

// The renderer is loaded when the first PNG is asked for: a program that
// links this starts as fast as one that draws no PNG.
struct Renderer {
  // decltype takes each signature from the library's header without calling the function, so the
  // pointers keep their exact types and nothing has to be linked.
  decltype(&rsvg_handle_new_from_data) newFromData = nullptr;
  decltype(&rsvg_handle_get_intrinsic_size_in_pixels) sizeInPixels = nullptr;
  decltype(&rsvg_handle_render_document) renderDocument = nullptr;
  decltype(&g_object_unref) unref = nullptr;
  decltype(&g_error_free) freeError = nullptr;
  decltype(&cairo_image_surface_create) createSurface = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;
  decltype(&cairo_surface_write_to_png_stream) writePng = nullptr;
  decltype(&cairo_surface_destroy) destroySurface = nullptr;
  bool loaded = false;
};

// The cast accepts whatever address dlsym returns, so name and function must belong together.
template <typename F>
bool find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

const Renderer& renderer() {
  // Runs once, on the first call; a failed load is kept too and not tried again.
  static const Renderer loaded = [] {
    Renderer r;
    void* library = dlopen(ASC_RSVG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return r;
    // The chain stops at the first missing name, so loaded means that all ten pointers are set.
    // The GLib and cairo names are found through the same handle because dlsym also searches the
    // library's dependencies.
    r.loaded = find(library, "rsvg_handle_new_from_data", r.newFromData) &&
               find(library, "rsvg_handle_get_intrinsic_size_in_pixels", r.sizeInPixels) &&
               find(library, "rsvg_handle_render_document", r.renderDocument) &&
               find(library, "g_object_unref", r.unref) && find(library, "g_error_free", r.freeError) &&
               find(library, "cairo_image_surface_create", r.createSurface) &&
               find(library, "cairo_create", r.create) && find(library, "cairo_destroy", r.destroy) &&
               find(library, "cairo_surface_write_to_png_stream", r.writePng) &&
               find(library, "cairo_surface_destroy", r.destroySurface);
    return r;
  }();
  return loaded;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* png = static_cast<Bytes*>(closure);
  png->insert(png->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool svgToPng(std::string_view svg, Bytes& png, std::string& error) {
  png.clear();
  const Renderer& r = renderer();
  if (!r.loaded) {
    error = "the SVG renderer " ASC_RSVG_LIBRARY " cannot be loaded";
    return false;
  }
  GError* failure = nullptr;
  RsvgHandle* handle = r.newFromData(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &failure);
  if (handle == nullptr) {
    // The message is copied into error before the GError that owns it is freed.
    error = failure != nullptr ? failure->message : "the picture cannot be read";
    if (failure != nullptr) r.freeError(failure);
    return false;
  }
  gdouble width = 0, height = 0;
  // Written as a negated comparison so that a NaN size is refused as well.
  if (!r.sizeInPixels(handle, &width, &height) || !(width >= 1 && height >= 1) || width > 20000 || height > 20000) {
    error = "the picture has no usable size";
    r.unref(handle);
    return false;
  }
  // Rounded up so that a part pixel is kept: 640.4 gives 641 pixels, while the viewport stays
  // 640.4 wide and the picture is not stretched.
  int w = static_cast<int>(std::ceil(width)), h = static_cast<int>(std::ceil(height));
  cairo_surface_t* surface = r.createSurface(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = r.create(surface);
  RsvgRectangle viewport{0, 0, width, height};
  bool drawn = r.renderDocument(handle, cr, &viewport, &failure);
  if (!drawn) {
    error = failure != nullptr ? failure->message : "the picture cannot be drawn";
    if (failure != nullptr) r.freeError(failure);
  }
  r.destroy(cr);
  if (drawn && r.writePng(surface, appendBytes, &png) != CAIRO_STATUS_SUCCESS) {
    error = "the PNG cannot be written";
    drawn = false;
  }
  r.destroySurface(surface);
  r.unref(handle);
  return drawn;
}
