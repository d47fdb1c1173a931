#include "plot/png.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* png = static_cast<Bytes*>(closure);
  png->insert(png->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool svgToPng(std::string_view svg, Bytes& png, std::string& error) {
  png.clear();
  GError* failure = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &failure);
  if (handle == nullptr) {
    error = failure != nullptr ? failure->message : "the picture cannot be read";
    if (failure != nullptr) g_error_free(failure);
    return false;
  }
  gdouble width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || !(width >= 1 && height >= 1) ||
      width > 20000 || height > 20000) {
    error = "the picture has no usable size";
    g_object_unref(handle);
    return false;
  }
  int w = static_cast<int>(std::ceil(width)), h = static_cast<int>(std::ceil(height));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, width, height};
  bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &failure);
  if (!drawn) {
    error = failure != nullptr ? failure->message : "the picture cannot be drawn";
    if (failure != nullptr) g_error_free(failure);
  }
  cairo_destroy(cr);
  if (drawn && cairo_surface_write_to_png_stream(surface, appendBytes, &png) != CAIRO_STATUS_SUCCESS) {
    error = "the PNG cannot be written";
    drawn = false;
  }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return drawn;
}
