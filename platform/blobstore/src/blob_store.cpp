/*
 * Stores and reads content-addressed blobs on disk. put hashes the bytes with SHA-256 and skips
 * the write when a stored copy already re-hashes to that value. Otherwise it writes a temporary
 * file beside the target, syncs it, renames it into place and syncs the directory. Lookups first
 * pass the hash through canonical_hash, which folds case and rejects anything but 64 hex digits.
 * get re-hashes what read_file returns, so bytes that no longer match their name are reported as
 * absent.
 */
#include "blobstore/blob_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "velyn/storage_fault.h"
#include "velyn/try.h"

namespace blobstore {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string errno_text(int err) { return velyn::storage_fault_text(err); }

// Closes a descriptor on every path out of a function.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// write may accept fewer bytes than asked, so the loop resumes at `done`; an interrupted call is
// retried rather than failed.
velyn::Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return velyn::fail(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Syncing the directory makes the rename itself durable; without it a crash could lose the new
// name even though the file's bytes were synced.
velyn::Result<void> sync_directory(const std::filesystem::path& dir) {
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) return velyn::fail(errno_text(errno));
  if (::fsync(d.fd) != 0) return velyn::fail(errno_text(errno));
  return {};
}

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::nullopt;
  struct stat st {};
  // Only regular files up to kMaxBlobBytes are read, so a directory, device or oversized file at a
  // blob path yields nullopt instead of a huge allocation.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxBlobBytes) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero return means end of file before st_size bytes arrived.
    if (n <= 0) return std::nullopt;  // shrank under us or failed
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace

std::string hash_of(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  // SHA-256 gives 32 digest bytes, hence 64 characters; each byte becomes its high nibble then its
  // low one, so 0xAB becomes "ab".
  std::string out(static_cast<std::size_t>(size) * 2, '0');
  for (unsigned int i = 0; i < size; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::optional<std::string> canonical_hash(std::string_view hash) {
  if (hash.size() != 64) return std::nullopt;
  std::string out(hash);
  for (char& c : out) {
    // Folding happens before the check, so 'A' passes as 'a' while 'G' or 'g' makes the whole text
    // invalid.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return out;
}

bool verify(std::string_view hash, std::span<const std::uint8_t> bytes) {
  auto canonical = canonical_hash(hash);
  return canonical && *canonical == hash_of(bytes);
}

std::filesystem::path default_root(std::string_view application_id) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // Only an absolute XDG_DATA_HOME is used; an empty or relative one falls back to
  // HOME/.local/share, or /.local/share when HOME is unset.
  if (xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
  }
  return base / std::string(application_id) / "blobs";
}

BlobStore::BlobStore(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path BlobStore::path_of(std::string_view canonical) const {
  return root_ / std::string(canonical.substr(0, 2)) / std::string(canonical);
}

velyn::Result<std::string> BlobStore::put(std::span<const std::uint8_t> bytes) const {
  if (bytes.size() > kMaxBlobBytes) return velyn::fail("the blob is larger than the content store accepts");
  std::string hash = hash_of(bytes);
  const auto target = path_of(hash);
  // verify_stored re-reads and re-hashes the file; a missing or damaged copy falls through, and
  // the rename below replaces it.
  if (verify_stored(hash)) return hash;  // stored once; a damaged copy is replaced below

  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return velyn::fail(velyn::storage_fault_text(ec.value()));

  // A unique temporary name in the same directory, so the rename is atomic.
  std::random_device device;
  // The random suffix plus O_EXCL keeps concurrent writers of the same content on separate
  // temporaries; whichever rename lands last installs identical bytes.
  const auto temp = target.parent_path() / (".tmp-" + hash.substr(0, 16) + "-" + std::to_string(device()));
  {
    Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    if (f.fd < 0) return velyn::fail(errno_text(errno));
    auto written = write_all(f.fd, bytes);
    // The data is synced before the rename, so the final name never points at unflushed content.
    if (written && ::fsync(f.fd) != 0) written = velyn::fail(errno_text(errno));
    if (!written) {
      ::unlink(temp.c_str());
      return std::unexpected(written.error());
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return velyn::fail(errno_text(err));
  }
  VELYN_TRY_VOID(sync_directory(target.parent_path()));
  return hash;
}

bool BlobStore::contains(std::string_view hash) const { return state(hash) == BlobState::Present; }

BlobState BlobStore::state(std::string_view hash) const {
  auto canonical = canonical_hash(hash);
  if (!canonical) return BlobState::Invalid;
  struct stat st {};
  // Present means only that a regular file exists; unlike get, its content is not checked.
  if (::stat(path_of(*canonical).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return BlobState::Missing;
  return BlobState::Present;
}

std::optional<std::vector<std::uint8_t>> BlobStore::get(std::string_view hash) const {
  auto canonical = canonical_hash(hash);
  if (!canonical) return std::nullopt;
  auto bytes = read_file(path_of(*canonical));
  if (!bytes || hash_of(*bytes) != *canonical) return std::nullopt;  // never hand out damaged content
  return bytes;
}

bool BlobStore::verify_stored(std::string_view hash) const { return get(hash).has_value(); }

}  // namespace blobstore
