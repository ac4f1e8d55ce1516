#pragma once

// The plain parts the chooser's folder listing is built of: a worker thread,
// a descriptor, and a growable array of plain values.

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include <unistd.h>

namespace vcl::backend::listing {

// A thread that runs the jobs given to it, one after another.
class TWorker {
public:
  TWorker() : Thread_([this] { Run(); }) {}
  ~TWorker() {
    {
      const std::lock_guard Lock(Mutex_);
      Stopping_ = true;
    }
    Wake_.notify_one();
    Thread_.join();
  }
  void Post(std::function<void()> Job) {
    {
      const std::lock_guard Lock(Mutex_);
      Jobs_.push_back(std::move(Job));
    }
    Wake_.notify_one();
  }
  // How many jobs wait behind the one running.
  size_t Waiting() {
    const std::lock_guard Lock(Mutex_);
    return Jobs_.size();
  }

private:
  void Run() {
    for (;;) {
      std::function<void()> Job;
      {
        std::unique_lock Lock(Mutex_);
        Wake_.wait(Lock, [this] { return Stopping_ || !Jobs_.empty(); });
        if (Stopping_) return;
        Job = std::move(Jobs_.front());
        Jobs_.pop_front();
      }
      Job();
    }
  }
  std::mutex Mutex_;
  std::condition_variable Wake_;
  std::deque<std::function<void()>> Jobs_;
  bool Stopping_ = false;
  std::thread Thread_;
};

// A descriptor closed when it goes.
class TFd {
public:
  TFd() = default;
  explicit TFd(int Fd) : Fd_(Fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd_; }
  void Reset(int Fd = -1) {
    if (Fd_ >= 0) close(Fd_);
    Fd_ = Fd;
  }

private:
  int Fd_ = -1;
};

// A growable array of plain values kept with realloc: a large one grows by
// remapping its pages, never holding an old and a new copy at once, which is
// what sets the peak of a folder of a million names.
template <typename T>
class TPod {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  TPod() = default;
  TPod(const TPod&) = delete;
  TPod& operator=(const TPod&) = delete;
  TPod(TPod&& Other) noexcept { Swap(Other); }
  TPod& operator=(TPod&& Other) noexcept {
    TPod Gone(std::move(*this));
    Swap(Other);
    return *this;
  }
  ~TPod() { std::free(Data_); }

  size_t size() const { return Size_; }
  bool empty() const { return Size_ == 0; }
  T* data() { return Data_; }
  const T* data() const { return Data_; }
  T* begin() { return Data_; }
  T* end() { return Data_ + Size_; }
  const T* begin() const { return Data_; }
  const T* end() const { return Data_ + Size_; }
  T& operator[](size_t Index) { return Data_[Index]; }
  const T& operator[](size_t Index) const { return Data_[Index]; }
  T& back() { return Data_[Size_ - 1]; }

  void reserve(size_t Wanted) {
    if (Wanted <= Capacity_) return;
    void* Grown = std::realloc(Data_, Wanted * sizeof(T));
    if (!Grown) throw std::bad_alloc();
    Data_ = static_cast<T*>(Grown);
    Capacity_ = Wanted;
  }
  void resize(size_t Wanted) {
    Grow(Wanted);
    for (size_t I = Size_; I < Wanted; ++I) Data_[I] = T{};
    Size_ = Wanted;
  }
  void push_back(const T& Value) {
    Grow(Size_ + 1);
    Data_[Size_++] = Value;
  }
  void append(const T* From, size_t Count) { insert(Size_, From, Count); }
  void append(std::string_view Text) requires std::is_same_v<T, char> { append(Text.data(), Text.size()); }
  void insert(size_t At, const T* From, size_t Count) {
    if (Count == 0) return;
    Grow(Size_ + Count);
    std::memmove(Data_ + At + Count, Data_ + At, (Size_ - At) * sizeof(T));
    std::memcpy(Data_ + At, From, Count * sizeof(T));
    Size_ += Count;
  }
  void erase(size_t First, size_t Last) {
    std::memmove(Data_ + First, Data_ + Last, (Size_ - Last) * sizeof(T));
    Size_ -= Last - First;
  }
  // Gives the memory back.
  void clear() { TPod Gone(std::move(*this)); }

private:
  void Grow(size_t Wanted) {
    if (Wanted > Capacity_) reserve(std::max(Wanted, Capacity_ + Capacity_ / 2 + 16));
  }
  void Swap(TPod& Other) noexcept {
    std::swap(Data_, Other.Data_);
    std::swap(Size_, Other.Size_);
    std::swap(Capacity_, Other.Capacity_);
  }
  T* Data_ = nullptr;
  size_t Size_ = 0;
  size_t Capacity_ = 0;
};

}  // namespace vcl::backend::listing
