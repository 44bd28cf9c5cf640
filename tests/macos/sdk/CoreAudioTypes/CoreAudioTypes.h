// Stand-in (see README.md): the Core Audio data structures whose layout the capture reads.
#pragma once

#include <MacTypes.h>

#pragma clang assume_nonnull begin

typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  // For non-interleaved data this covers one channel only.
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};
typedef struct AudioStreamBasicDescription AudioStreamBasicDescription;

struct AudioBuffer {
  UInt32 mNumberChannels;
  // In bytes; divide by the bytes per frame to get frames.
  UInt32 mDataByteSize;
  void* _Nullable mData;
};
typedef struct AudioBuffer AudioBuffer;

struct AudioBufferList {
  UInt32 mNumberBuffers;
  // Really mNumberBuffers entries long. On 64-bit the entries start at byte 8 and take 16 each, so
  // three need 56 bytes.
  AudioBuffer mBuffers[1];
};
typedef struct AudioBufferList AudioBufferList;

#pragma clang assume_nonnull end
