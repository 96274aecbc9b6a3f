// Pointer holders over objects with an intrusive, atomic reference count.
//
// UnknownWeakPtr<T> only holds a pointer (or none) and compares it by
// address. UnknownPtr<T> shares ownership: while it holds a pointer it holds
// one reference; when the last reference goes, the object's FinalRelease runs
// and the object is deleted. Counts change atomically, so holders in
// different threads may share one object; a single holder is not itself
// thread-safe.
//
// T must offer: int32_t AddReference() and int32_t ReleaseReference()
// (atomic; each gives the new count), void FinalRelease(), and a virtual
// destructor when holders delete it through a base type. An object enters
// shared ownership with its count at 0, best handed over as a unique_ptr.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace rurizuvod {

template <typename T>
class UnknownWeakPtr {
 public:
  UnknownWeakPtr() = default;
  explicit UnknownWeakPtr(T* pointer) : pointer_(pointer) {}
  UnknownWeakPtr(const UnknownWeakPtr& other) : pointer_(other.pointer_) {}
  virtual ~UnknownWeakPtr() = default;

  UnknownWeakPtr& operator=(const UnknownWeakPtr& other) {
    Set(other);
    return *this;
  }
  UnknownWeakPtr& operator=(T* pointer) {
    Set(pointer);
    return *this;
  }

  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }

  bool operator==(const UnknownWeakPtr& other) const { return IsEqual(other.pointer_); }
  bool operator==(const T* pointer) const { return IsEqual(pointer); }
  bool operator!=(const UnknownWeakPtr& other) const { return !IsEqual(other.pointer_); }
  bool operator!=(const T* pointer) const { return !IsEqual(pointer); }
  bool operator<(const UnknownWeakPtr& other) const { return IsLess(other.pointer_); }
  bool operator<(const T* pointer) const { return IsLess(pointer); }
  bool operator>(const UnknownWeakPtr& other) const { return IsGreater(other.pointer_); }
  bool operator>(const T* pointer) const { return IsGreater(pointer); }
  bool operator!() const { return pointer_ == nullptr; }

  void Set(const UnknownWeakPtr& other) { Set(other.pointer_); }
  // Stores the pointer; UnknownPtr also moves the reference over.
  virtual void Set(T* pointer) { pointer_ = pointer; }

  bool IsEqual(const T* pointer) const { return pointer_ == pointer; }
  bool IsLess(const T* pointer) const { return std::less<const T*>()(pointer_, pointer); }
  bool IsGreater(const T* pointer) const { return std::less<const T*>()(pointer, pointer_); }

 protected:
  T* pointer_ = nullptr;
};

template <typename T>
class UnknownPtr : public UnknownWeakPtr<T> {
 public:
  UnknownPtr() = default;
  // Shares an object that may already be shared by other holders.
  explicit UnknownPtr(T* pointer) : UnknownWeakPtr<T>() { Set(pointer); }
  // Takes a new object (count 0) into shared ownership.
  explicit UnknownPtr(std::unique_ptr<T> object) : UnknownWeakPtr<T>() { Set(object.release()); }
  UnknownPtr(const UnknownPtr& other) : UnknownWeakPtr<T>() { Set(other.pointer_); }
  UnknownPtr(UnknownPtr&& other) noexcept : UnknownWeakPtr<T>() {
    this->pointer_ = std::exchange(other.pointer_, nullptr);
  }
  ~UnknownPtr() override { Release(); }

  using UnknownWeakPtr<T>::operator=;
  UnknownPtr& operator=(const UnknownPtr& other) {
    Set(other.pointer_);
    return *this;
  }
  UnknownPtr& operator=(UnknownPtr&& other) noexcept {
    if (this != &other) {
      Release();
      this->pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }

  using UnknownWeakPtr<T>::Set;
  // Holding the pointer already changes nothing; otherwise the new object
  // gains a reference and the old one loses this holder's.
  void Set(T* pointer) override {
    if (pointer == this->pointer_) return;
    if (pointer != nullptr) pointer->AddReference();  // before the old one goes,
    T* old = std::exchange(this->pointer_, pointer);  // in case it owns the new
    ReleaseObject(old);
  }

  // Adds a reference for a holder outside this one; gives the pointer.
  T* AddRef() {
    if (this->pointer_ != nullptr) this->pointer_->AddReference();
    return this->pointer_;
  }

  // Gives up this holder's reference; holds no pointer afterwards.
  void Release() { ReleaseObject(std::exchange(this->pointer_, nullptr)); }

 private:
  static void ReleaseObject(T* pointer) {
    if (pointer == nullptr || pointer->ReleaseReference() != 0) return;
    pointer->FinalRelease();
    // The last reference is gone: this holder owns the object now, and the
    // unique_ptr deletes it. Objects enter through the unique_ptr
    // constructor (or an equivalent release()), so this is the one delete.
    std::unique_ptr<T> last(pointer);
  }
};

}  // namespace rurizuvod
