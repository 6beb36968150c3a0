#include "tav/bilevel/encode_buffer.h"

TavEncodeBuffer::~TavEncodeBuffer() = default;

template class TavBitsPuttableEncodeBufferT<TavEncodeBuffer>;
