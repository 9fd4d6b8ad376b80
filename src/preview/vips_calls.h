#pragma once
// libvips as the contact sheet calls it: loaded when a sheet is drawn, so that every other
// run of veldrin-preview starts without loading libvips and the many libraries under it.

#include <vips/vips.h>

namespace veldrin {

/// The functions of libvips, and of GLib under it, that the sheet calls, by their own names.
struct VipsCalls {
  decltype(&::vips_error_buffer) vips_error_buffer = nullptr;
  decltype(&::vips_error_clear) vips_error_clear = nullptr;
  decltype(&::vips_image_new) vips_image_new = nullptr;
  decltype(&::vips_image_new_from_memory) vips_image_new_from_memory = nullptr;
  decltype(&::vips_image_write_to_memory) vips_image_write_to_memory = nullptr;
  decltype(&::vips_image_get_width) vips_image_get_width = nullptr;
  decltype(&::vips_image_get_height) vips_image_get_height = nullptr;
  decltype(&::vips_image_pipelinev) vips_image_pipelinev = nullptr;
  decltype(&::vips_image_generate) vips_image_generate = nullptr;
  decltype(&::vips_start_one) vips_start_one = nullptr;
  decltype(&::vips_stop_one) vips_stop_one = nullptr;
  decltype(&::vips_region_prepare) vips_region_prepare = nullptr;
  decltype(&::vips_region_region) vips_region_region = nullptr;
  decltype(&::vips_resize) vips_resize = nullptr;
  decltype(&::vips_text) vips_text = nullptr;
  decltype(&::vips_pngsave_buffer) vips_pngsave_buffer = nullptr;
  decltype(&::g_object_unref) g_object_unref = nullptr;
  decltype(&::g_free) g_free = nullptr;
  decltype(&::g_utf8_make_valid) g_utf8_make_valid = nullptr;
  decltype(&::g_markup_escape_text) g_markup_escape_text = nullptr;
};

/// Loads libvips of the version the program was built with (unless the process has it
/// already) and starts it. Throws Failure (status 4) when libvips cannot be loaded, lacks
/// one of the functions, has another interface version, or does not start.
VipsCalls startVips();

}  // namespace veldrin
