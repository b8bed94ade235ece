// Owner of a single-block container (string list, string hash) whose
// functions may replace the block: Address() hands them the pointer to
// update, and the block is released with the container's own free function.
#pragma once

namespace platform {

template <typename T, void (*FreeBlock)(T*)>
class BlockPtr {
public:
    explicit BlockPtr(T* block = nullptr) noexcept : block_(block) {}
    BlockPtr(BlockPtr&& other) noexcept : block_(other.Release()) {}
    BlockPtr& operator=(BlockPtr&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    BlockPtr(const BlockPtr&) = delete;
    BlockPtr& operator=(const BlockPtr&) = delete;
    ~BlockPtr() { FreeBlock(block_); }

    T* Get() const noexcept { return block_; }
    T* operator->() const noexcept { return block_; }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    T** Address() noexcept { return &block_; }
    T* Release() noexcept {
        T* block = block_;
        block_ = nullptr;
        return block;
    }
    void Reset(T* block = nullptr) noexcept {
        if (block != block_) FreeBlock(block_);
        block_ = block;
    }

private:
    T* block_;
};

}  // namespace platform
