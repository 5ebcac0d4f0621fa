/*
 * Allocates and frees a filter state's two history rings, each length checked to lie in
 * 1..kMaxHistory.
 */
#include "loudness/IirState.h"

#include <memory>
#include <stdexcept>

void IirState::Allocate()
{
    if (inputCount < 1 || outputCount < 1 || inputCount > kMaxHistory ||
        outputCount > kMaxHistory)
        throw std::length_error("IirState history length");
    // The unique_ptr frees this ring if allocating outputs throws.
    auto in = std::make_unique<RingBuffer>(inputCount);
    outputs = new RingBuffer(outputCount); // owned through the state, freed by Free()
    inputs = in.release();
}

void IirState::Free()
{
    delete inputs;
    delete outputs;
    inputs = nullptr;
    outputs = nullptr;
}
