// Real file-system faults for tests: a small tmpfs that can be filled or mounted read-only, and a
// thread that loses root's right to ignore permission bits. Each says why it is not available
// (not root, no right to mount), so that a test can skip with that reason.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace real_fs {

// A tmpfs of `kib` KiB mounted on a fresh temporary folder, unmounted again on destruction.
class ScratchMount {
 public:
  explicit ScratchMount(int kib);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  // Empty when the mount is there; else why not.
  const QString& unavailable() const { return unavailable_; }
  QString path() const { return dir_.path() + QStringLiteral("/mnt"); }
  QString file_path(const QString& name) const { return path() + QLatin1Char('/') + name; }

  // Writes a file "filler" until the file system has no room left, not even for one byte.
  void fill() const;
  // Makes the mount read-only (or writable again); false when the system refuses.
  bool set_read_only(bool read_only) const;

 private:
  QTemporaryDir dir_;
  QString unavailable_;
  bool mounted_ = false;
};

// The file `source` bind-mounted over the file `target` while it lives: `target` then shows the
// bytes of `source`, and renaming another file over it fails with EBUSY (it is a mount point), so a
// write that replaces it fails only at its last step.
class BindMount {
 public:
  BindMount(const QString& source, const QString& target);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  // Empty when the mount is there; else why not.
  const QString& unavailable() const { return unavailable_; }

 private:
  QString target_;
  QString unavailable_;
  bool mounted_ = false;
};

// While it lives, the calling thread is checked against permission bits like any other user:
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave its effective set (they stay permitted and come
// back on destruction). Other threads keep theirs. Without root nothing needs to change.
class PermissionBitsApply {
 public:
  PermissionBitsApply();
  ~PermissionBitsApply();
  PermissionBitsApply(const PermissionBitsApply&) = delete;
  PermissionBitsApply& operator=(const PermissionBitsApply&) = delete;

  // Empty when writing into a folder of mode 0555 now fails; else why it does not.
  const QString& unavailable() const { return unavailable_; }

 private:
  QString unavailable_;
  bool dropped_ = false;
  unsigned saved_effective_[2] = {0, 0};
};

}  // namespace real_fs
