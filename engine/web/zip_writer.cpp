/*
 * Gathers files as libzip sources on one open archive; close() then reads, compresses and writes
 * them in a single step. The order is constructor, addFile calls, then close(), which on success
 * clears the handle so that the destructor has nothing left to discard.
 */
#include "engine/web/zip_writer.h"

#include <zip.h>

#include <stdexcept>

namespace engine {

struct ZipWriter::Handle {
  zip_t* archive = nullptr;
  Progress progress;
  // Still set when close() was not reached or failed: a failed zip_close leaves the archive open,
  // so it is discarded here.
  ~Handle() {
    if (archive) zip_discard(archive);
  }
};

ZipWriter::ZipWriter(const std::filesystem::path& archive) : zip_(std::make_unique<Handle>()), path_(archive.string()) {
  int error = 0;
  zip_->archive = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip_->archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    // Copied before zip_error_fini, which frees the text.
    const std::string problem = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw std::runtime_error("cannot create " + path_ + ": " + problem);
  }
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::addFile(const std::string& entryName, const std::filesystem::path& file) {
  zip_source_t* source = zip_source_file(zip_->archive, file.c_str(), 0, -1);
  if (!source) throw std::runtime_error("cannot read " + file.string() + ": " + zip_strerror(zip_->archive));
  const zip_int64_t index = zip_file_add(zip_->archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
  // The archive takes over the source only when the add succeeds; after a failure it must be freed
  // here.
  if (index < 0) {
    zip_source_free(source);
    throw std::runtime_error("cannot add " + entryName + " to " + path_ + ": " + zip_strerror(zip_->archive));
  }
  // The level zip uses by default: a package costs what zip -r of the same files costs.
  zip_set_file_compression(zip_->archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
}

void ZipWriter::close(const Progress& progress) {
  if (progress) {
    // Kept in the Handle because libzip calls back through a bare pointer during zip_close.
    zip_->progress = progress;
    zip_register_progress_callback_with_state(
        zip_->archive, 0.01, [](zip_t*, double done, void* self) { static_cast<Handle*>(self)->progress(done); },
        nullptr, zip_.get());
  }
  // libzip writes to a temporary file beside the archive and renames it when every entry is in.
  if (zip_close(zip_->archive) != 0) {
    const std::string problem = zip_strerror(zip_->archive);
    throw std::runtime_error("cannot write " + path_ + ": " + problem);
  }
  zip_->archive = nullptr;
}

}  // namespace engine
