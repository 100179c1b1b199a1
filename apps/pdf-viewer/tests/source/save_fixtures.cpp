/*
 * Builds inputs for the save and import tests and judges what those tests write. Images start as
 * packed RGBA buffers, either one solid colour or fixed pseudo-random noise, and are encoded by
 * libpng or TurboJPEG. png_declaring instead assembles chunks by hand, so its header can state a
 * size its data does not hold. The external PDF tools all run through run_command, which captures
 * standard error together with standard output. open_state puts an opened document's worker under
 * the fixed kClient and kDocument ids that save requests in the tests name.
 */
#include "save_fixtures.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <stdexcept>

#include "source/open_document.h"

namespace pdf::source::testing {
namespace {

// Four bytes per pixel with alpha always 255; each int channel is cast to a byte, so it is taken
// modulo 256 and is meant to be 0..255. The width is widened to size_t before multiplying so large
// sizes do not overflow 32 bits.
std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, Rgb c) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<std::uint8_t>(c.r);
    pixels[i + 1] = static_cast<std::uint8_t>(c.g);
    pixels[i + 2] = static_cast<std::uint8_t>(c.b);
    pixels[i + 3] = 255;
  }
  return pixels;
}

// The CRC-32 that PNG chunks carry, computed one bit at a time with the reflected polynomial; 0u -
// (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is XORed in
// without a branch.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores lengths and dimensions: 10 becomes 00 00 00 0A.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts only the data, while the CRC covers the type and data but not the length,
// which is why body holds exactly those. type must point to at least four characters.
void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, crc32(body.data(), body.size()));
}

}  // namespace

namespace {

// The first libpng call has a null buffer and only reports the size needed; the second writes into
// a buffer of that size and may lower size to what it used, hence the resize. A row stride of 0
// means packed rows of width x 4 bytes.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) throw std::runtime_error("png");
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error("png");
  }
  out.resize(size);
  return out;
}

}  // namespace

std::vector<std::uint8_t> make_png(std::uint32_t width, std::uint32_t height, Rgb colour) {
  return encode_png(width, height, solid_rgba(width, height, colour));
}

std::vector<std::uint8_t> make_noise_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  // Every fourth byte is alpha and forced to 255 so the image stays opaque; the other bytes take
  // the low byte of each step of the sequence.
  std::uint32_t x = 2463534242u;  // xorshift: the same noise every run
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(x);
  }
  return encode_png(width, height, pixels);
}

std::vector<std::uint8_t> make_jpeg(std::uint32_t width, std::uint32_t height, Rgb colour) {
  const std::vector<std::uint8_t> pixels = solid_rgba(width, height, colour);
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // TurboJPEG allocates the output itself, so the bytes are copied out before tjFree, and both
  // buffer and handle are released before the throw. Pitch 0 means packed rows; 4:4:4 keeps full
  // colour resolution at quality 95.
  const int rc = tjCompress2(handle, pixels.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGBA,
                             &jpeg, &size, TJSAMP_444, 95, 0);
  std::vector<std::uint8_t> out;
  if (rc == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  if (rc != 0) throw std::runtime_error("jpeg");
  return out;
}

std::vector<std::uint8_t> png_declaring(std::uint32_t width, std::uint32_t height) {
  // Only IHDR carries the declared size; the IDAT payload is fixed, so the file has the same small
  // length whatever width and height it claims.
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  put_chunk(out, "IEND", {});
  return out;
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

CommandResult run_command(const std::string& command) {
  CommandResult result;
  // The 2>&1 suffix makes the shell send standard error into the same pipe. status stays -1 when
  // popen fails or the command did not exit normally, such as when it was killed by a signal.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string pdf_text(const std::filesystem::path& pdf, int page) {
  // A page of 0 or below adds no -f/-l range, so every page is extracted; the trailing - makes
  // pdftotext print to standard output, where run_command collects it.
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return run_command("pdftotext -layout" + range + " '" + pdf.string() + "' -").output;
}

bool qpdf_check_ok(const std::filesystem::path& pdf, std::string* report) {
  // The full output reaches report whether or not the check passes, and any ERROR in it fails the
  // check whatever the exit code.
  CommandResult r = run_command("qpdf --check '" + pdf.string() + "'");
  if (report) *report = r.output;
  // 0: clean; 3: warnings only.
  return (r.status == 0 || r.status == 3) && r.output.find("ERROR") == std::string::npos;
}

int qpdf_page_count(const std::filesystem::path& pdf) {
  CommandResult r = run_command("qpdf --show-npages '" + pdf.string() + "'");
  // Returns -1 when qpdf fails; otherwise atoi reads the leading number of its output.
  return r.status == 0 ? std::atoi(r.output.c_str()) : -1;
}

Rgb Raster::at(int x, int y) const {
  // Outside the raster the result is {-1, -1, -1}, which no rendered byte can equal. Inside it,
  // rows are width x 3 bytes: (2, 1) in a 10-wide raster starts at (1 x 10 + 2) x 3 = 36.
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Raster render_page(const std::filesystem::path& pdf, int page, int dpi) {
  const std::string p = std::to_string(page);
  const std::string root = pdf.string() + ".page" + p;
  // pdftoppm writes root.ppm beside the PDF, and -singlefile drops the page-number suffix it would
  // otherwise add to the name.
  run_command("pdftoppm -cropbox -r " + std::to_string(dpi) + " -f " + p + " -l " + p + " -singlefile '" + pdf.string() + "' '" + root + "'");
  Raster raster;
  std::ifstream in(root + ".ppm", std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> raster.width >> raster.height >> maxval;
  // Skips the single whitespace byte that ends the P6 header, so the read below starts at the
  // first pixel.
  in.get();
  if (magic != "P6" || raster.width <= 0 || raster.height <= 0) return {};
  raster.rgb.resize(static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height) * 3);
  in.read(reinterpret_cast<char*>(raster.rgb.data()), static_cast<std::streamsize>(raster.rgb.size()));
  std::filesystem::remove(root + ".ppm");
  return raster;
}

bool near(Rgb a, Rgb e, int tolerance) {
  // Each channel must be within tolerance on its own, inclusive: (103, 98, 100) is near (100, 100,
  // 100) with tolerance 3 but not with 2.
  return std::abs(a.r - e.r) <= tolerance && std::abs(a.g - e.g) <= tolerance && std::abs(a.b - e.b) <= tolerance;
}

std::unique_ptr<WorkerState> open_state(const std::filesystem::path& path, const std::filesystem::path& content_root) {
  auto opened = open_document(path);
  // Null when opening fails or yields no worker; otherwise the worker is moved into
  // documents[kClient][kDocument].
  if (!opened || !opened->worker) return nullptr;
  auto state = std::make_unique<WorkerState>();
  state->content_root = content_root;
  state->documents[kClient][kDocument] = std::move(opened->worker);
  return state;
}

}  // namespace pdf::source::testing
