#pragma once
// The block cache behind the reverse reader.
//
// The stream is cut into blocks of one block length (the block size rounded up past a whole
// frame). Blocks are loaded from the source when a position is read, kept in memory up to the
// memory budget (never fewer than three blocks, so reading never stops for lack of room), moved
// to block files up to the disk budget, and dropped least recently used first. Blocks that a
// cue range overlaps stay in memory whatever the budgets say.
//
// Where a block is loaded after a jump of the source, its edges are cross-faded with the
// neighbouring blocks loaded earlier, so a compressed source that decodes slightly differently
// after a seek leaves no click at the seam. For a sample-exact source the blend is an identity.
//
// Threads: every operation takes the cache lock (recursive: cue loading reads blocks through
// the same paths). Data is copied out under that lock, and the block being copied is pinned,
// so no trim, disk move or blend can touch a block while it is read.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "plugins/backspin/BlockFiles.h"
#include "plugins/backspin/CuePoints.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::plugins {

using streams::IInStreamer;
using streams::TReverseCacheParams;

enum class TDirection
{
    Forward,
    Backward
};

struct TCacheBlock
{
    std::int64_t start = 0;          // bytes from the first sample byte
    std::int64_t size = 0;           // bytes of valid data
    std::vector<std::uint8_t> data;  // empty while the block lives on disk
    std::uint64_t stamp = 0;         // last use
    std::string diskPath;            // block file; set while the block lives on disk
    bool end = false;                // the source ended inside this block
    int pins = 0;                    // readers inside a locked operation

    bool OnDisk() const { return !diskPath.empty(); }
};

// How a block request ended when it answered no block.
enum class TFetch
{
    Ok,
    End,     // nothing at that position: the stream ended
    Pending, // the source has not got that far yet
    Failed   // the source or a block file failed
};

class TStreamerCache
{
public:
    // blockFolder: where block files go (empty: the user's cache folder).
    explicit TStreamerCache(com::TComPtr<IInStreamer> source, std::string blockFolder = {});
    ~TStreamerCache();
    TStreamerCache(const TStreamerCache&) = delete;
    TStreamerCache& operator=(const TStreamerCache&) = delete;

    // False for values the cache cannot work with (block size not positive or above 16 MiB,
    // negative budgets or blend time). Valid values are stored and the cache is emptied.
    bool SetParams(const TReverseCacheParams& params);
    TReverseCacheParams Params() const;
    // Drops every block and every cue point.
    void Reset();
    // Drops every block that no cue range overlaps.
    void ReleaseUnprotected();

    // Reads up to count bytes forward from position; answers the bytes delivered. status is
    // S_OK, S_STREAMER_PENDING when the source had not got far enough yet, or the source's
    // failure when a block could not be loaded (a stopped cache copy, a broken file).
    std::int64_t ReadForward(std::int64_t position, std::uint8_t* buffer, std::int64_t count, com::HRESULT& status);
    // Delivers the bytes before position, last frame first; position and count are taken in
    // whole frames. Answers the bytes delivered.
    std::int64_t ReadBackward(std::int64_t position, std::uint8_t* buffer, std::int64_t count, com::HRESULT& status);

    // Registers a cue range and loads the blocks that cover it. The range is registered before
    // loading so the blocks loaded first are protected while the later ones load.
    com::HRESULT AddCue(std::int64_t start, std::int64_t length, TCuePoint** handle);
    TCuePoints& Cues() { return m_cues; }

    com::HRESULT SourceSize(std::int64_t* size);

    std::int64_t BlockLength() const { return m_blockLength; }
    std::int64_t BlendLength() const { return m_blendLength; }
    int BlockAlign() const { return m_blockAlign; }

    // For tests and diagnostics: blocks in memory and on disk.
    struct TCounts
    {
        int inMemory = 0;
        int onDisk = 0;
    };
    TCounts Counts() const;
    bool IsCached(std::int64_t position, TDirection direction, bool* inMemory = nullptr) const;

private:
    std::int64_t BlockStart(std::int64_t p, TDirection direction) const;
    TCacheBlock* FindCovering(std::int64_t p, TDirection direction) const;
    // Answers a pinned block covering p, loading it when needed; the caller unpins.
    TCacheBlock* GetBlock(std::int64_t p, TDirection direction, TFetch& fetch, bool prefetch);
    TCacheBlock* GetBlockOnce(std::int64_t p, TDirection direction, TFetch& fetch);
    TFetch Load(TCacheBlock& block, std::int64_t start);
    void BlendPreviousTail(TCacheBlock& previous, std::int64_t d);
    void BlendNextHead(TCacheBlock& block, TCacheBlock& next);
    bool MakeResident(TCacheBlock& block);
    // Compares a fresh decode with cached data and keeps count of seams that matched.
    bool SameDecode(const std::uint8_t* cached, const std::uint8_t* fresh, std::int64_t bytes);
    bool SeamsAreExact() const;
    // The result a read answers when a block request gave no block.
    com::HRESULT FetchStatus(TFetch fetch) const;
    void Trim();
    bool IsProtected(const TCacheBlock& block) const;
    void Release(TCacheBlock* block);
    std::unique_ptr<TCacheBlock> TakeBlock();
    void Recompute();

    // Source access; status is a failure, S_STREAMER_PENDING or S_OK.
    std::int64_t ReadSource(std::uint8_t* buffer, std::int64_t count, com::HRESULT& status);
    bool SeekSource(std::int64_t position);

    mutable std::recursive_mutex m_lock;
    com::TComPtr<IInStreamer> m_source;
    int m_channels = 0;
    int m_bitsPerSample = 0;
    int m_blockAlign = 1;
    std::int64_t m_avgBytesPerSec = 0;

    TReverseCacheParams m_params;
    std::int64_t m_blockLength = 0;
    std::int64_t m_blendLength = 0;
    std::int64_t m_memoryBudget = 0;

    std::map<std::int64_t, std::unique_ptr<TCacheBlock>> m_blocks; // by start
    std::vector<std::unique_ptr<TCacheBlock>> m_pool;
    std::uint64_t m_useCounter = 0;
    std::vector<std::uint8_t> m_scratch; // blending; grows, never shrinks
    com::HRESULT m_sourceError = com::S_OK; // the last failure of the source
    int m_identicalSeams = 0;  // seams where the fresh decode matched the cached data
    bool m_seamsDiffer = false; // some seam did not match: always blend
    TCuePoints m_cues;
    TBlockFiles m_files;
};

} // namespace tornel::plugins
