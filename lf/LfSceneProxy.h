#pragma once
#include <cstdint>

// A scene being built inside the renderer service. The material library handle accepts
// any scene proxy; TLfLocalSceneProxy is the one implementation.
class TLfSceneProxy {
public:
    virtual ~TLfSceneProxy() = default;
    // The renderer service's handle of this proxy's scene.
    virtual uint32_t GetHandle() = 0;
};
