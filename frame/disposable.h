// Base of host objects that release what they hold in one explicit, idempotent step.
#pragma once

namespace frame {

// Dispose() runs once: first the objects this one manages (other host objects, tasks, pooled items),
// then what it holds outside them (raw handles, native resources). An object dropped without
// Dispose() gets only the second half, from its most derived destructor calling Finalize().
class Disposable {
 public:
  Disposable() = default;
  Disposable(const Disposable&) = delete;
  Disposable& operator=(const Disposable&) = delete;
  virtual ~Disposable() = default;

  void Dispose() {
    if (m_Disposed) return;
    // Flag first: a disposal step that reaches Dispose() again must not start over.
    m_Disposed = true;
    DisposeManagedObjects();
    DisposeUnmanagedObjects();
  }
  bool IsDisposed() const { return m_Disposed; }

 protected:
  virtual void DisposeManagedObjects() {}
  virtual void DisposeUnmanagedObjects() {}

  // The finalizer path. Virtual calls from ~Disposable would no longer reach the derived class, so a
  // class with unmanaged resources calls this from its own destructor.
  void Finalize() {
    if (m_Disposed) return;
    m_Disposed = true;
    DisposeUnmanagedObjects();
  }

  // For pooled objects handed out again: the next owner gets a live object whose Dispose() works.
  void Renew() { m_Disposed = false; }

 private:
  bool m_Disposed = false;
};

}  // namespace frame
