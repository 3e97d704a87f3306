#pragma once

namespace kq {

// A blocking pause of the one thread. Bytes written before it are already on the line; no tick
// and no operator command runs during it.
class Pause {
  public:
    virtual ~Pause() = default;
    virtual void Sleep(int milliseconds) = 0;
};

}  // namespace kq
