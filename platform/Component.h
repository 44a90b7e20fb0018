#pragma once

#include <vector>

// The root of the program's objects; a click handler's sender is one.
// Destructors may throw: a window's destructor saves the list, and a
// failed save must reach whoever destroys the window, not std::terminate.
class TObject {
public:
    virtual ~TObject() noexcept(false) = default;
};

// An object with an owner that destroys it. A component registers with its
// owner when made and leaves the owner's list when destroyed.
class TComponent : public TObject {
public:
    // Makes a component owned by owner, or by nobody when owner is nullptr.
    explicit TComponent(TComponent* owner);
    ~TComponent() noexcept(false) override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

protected:
    // Destroys the owned components, the last made first. When one's
    // destructor throws, the failure passes on and the rest stay owned.
    void DestroyComponents();

    const std::vector<TComponent*>& Components() const { return components_; }

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};
