#pragma once

#include <vector>

// The root of the program's objects; a click handler's sender is one.
// No destructor throws: what may fail at the end of an object's life, such
// as a window's save, runs as a step of its own before it is destroyed.
class TObject {
public:
    virtual ~TObject() = default;
};

// An object with an owner that destroys it. A component registers with its
// owner when made and leaves the owner's list when destroyed.
class TComponent : public TObject {
public:
    // Makes a component owned by owner, or by nobody when owner is nullptr.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

protected:
    // Destroys the owned components, the last made first.
    void DestroyComponents();

    const std::vector<TComponent*>& Components() const { return components_; }

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};
