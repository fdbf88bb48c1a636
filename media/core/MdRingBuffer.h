// A growable byte ring buffer. It has no lock of its own: its owner's lock guards it.
// Writers append by ReserveRingBuffer, then copy into data at writePos (in two pieces when the copy
// passes the end), advance writePos modulo capacity and add to storedBytes (WriteRingBuffer does so).
#pragma once

struct RING_BUFFER {
    unsigned char *data; // owned; from the memory manager
    int readPos;         // index of the oldest stored byte
    int writePos;        // where the next byte goes
    int storedBytes;
    int capacity;
};

int InitRingBuffer(RING_BUFFER *ring);
// Makes room for `bytes` more. 0, or -1 when the memory cannot be had (the ring is then emptied).
int ReserveRingBuffer(RING_BUFFER *ring, int bytes);
// Reserves and appends. 0, or -1 when the memory cannot be had.
int WriteRingBuffer(RING_BUFFER *ring, const void *source, int length);
// Copies `length` bytes out; unless peeking they are removed. -1 (nothing copied) when fewer are stored.
int ReadRingBuffer(RING_BUFFER *ring, void *destination, int length, int peek);
int FreeRingBuffer(RING_BUFFER *ring);
