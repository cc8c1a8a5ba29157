// A growable stack of plain values for the suffix sorter's work lists.
//
// It grows by a fixed step while it is small and by doubling once its
// capacity has reached the step, so that the many small stacks of a sort
// stay small and the large ones cost amortised O(1) per push.  Storage is
// kept across Clear(), so a stack reused by every chain scan allocates only
// when it reaches a new high-water mark.
#ifndef TOLMARIC_STACK_H
#define TOLMARIC_STACK_H

#include <cstddef>

template <typename T>
class Stack {
public:
    Stack(unsigned initialCapacity, unsigned growthStep)
        : storage(nullptr), top(nullptr), end(nullptr), capacity(0), growthStep(growthStep)
    {
        storage = new T[initialCapacity];
        capacity = initialCapacity;
        top = storage;
        end = storage + capacity;
    }

    virtual ~Stack()
    {
        if (capacity) delete[] storage;
    }

    void Push(const T& value)
    {
        if (top == end) Grow();
        *top++ = value;
    }

    T Pop() { return *--top; }
    T& Top() { return top[-1]; }
    unsigned Count() const { return static_cast<unsigned>(top - storage); }
    unsigned Capacity() const { return capacity; }
    void Clear() { top = storage; }
    // The elements, bottom first.
    T* Data() { return storage; }

private:
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    void Grow()
    {
        unsigned newCapacity = capacity < growthStep ? capacity + growthStep : capacity * 2;
        T* fresh = new T[newCapacity];  // may throw; the stack is unchanged then
        unsigned count = Count();
        for (unsigned i = 0; i < count; ++i) fresh[i] = storage[i];
        if (capacity) delete[] storage;
        storage = fresh;
        top = storage + count;
        capacity = newCapacity;
        end = storage + capacity;
    }

    T* storage;
    T* top;
    T* end;
    unsigned capacity;
    unsigned growthStep;
};

#endif
