#pragma once
// A file descriptor closed when it goes out of scope, so that no file outlives its read.

#include <unistd.h>

namespace vorlix::ziwei::detail {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace vorlix::ziwei::detail
