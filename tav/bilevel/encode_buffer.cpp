/*
 * Gives the destructor and the bit putter's instantiation one home.
 */
#include "tav/bilevel/detail/encode_buffer.h"

TavEncodeBuffer::~TavEncodeBuffer() = default;

template class TavBitsPuttableEncodeBufferT<TavEncodeBuffer>;
