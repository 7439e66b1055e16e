/*
 * Caches a source's bytes in blocks of one fixed length, keyed by start offsets that are multiples
 * of that length, so reads in either direction copy from memory. A read takes m_lock once per
 * block; GetBlock finds or loads the block, stamps it for recency and pins it, and TPin unpins it
 * at scope end. Trim runs after each new block is inserted and skips pinned blocks. It keeps
 * cue-protected blocks in memory, moves the least recently used others to disk files within the
 * disk budget, and releases the rest into a small pool. A load that does not continue the source's
 * current position blends the previous block's tail with a fresh decode, and a full load followed
 * by a cached block blends that block's head; sources whose seams prove identical skip this.
 */
#include "plugins/backspin/StreamerCache.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/formats/WaveFormats.h"
#include "plugins/backspin/CrossFade.h"

namespace tornel::plugins {

using com::HRESULT;
using com::S_OK;
using streams::S_STREAMER_PENDING;

namespace {

constexpr std::int32_t kMaxBlockSize = 16 * 1024 * 1024; // bytes; larger blocks are refused
constexpr int kMinMemoryBlocks = 3; // the block read, the next one back, a neighbour to blend
constexpr std::size_t kPoolKeep = 4; // released blocks whose buffers are kept for reuse
// A source whose fresh decodes matched the cached data at this many seams, and never differed,
// decodes the same after every seek (a PCM file): its seams need no blending, and the reads
// for blending are saved.
constexpr int kTrustExactAfter = 8;

#if defined(__x86_64__)
// Four-byte frames (16-bit stereo), eight at a time, on processors with AVX2.
__attribute__((target("avx2"))) std::int64_t ReverseFrames4Avx2(const std::uint8_t* src, std::uint8_t* dst,
                                                                std::int64_t frames)
{
    // The lane order 7..0 makes each permute reverse the eight four-byte frames of one 256-bit
    // load.
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    std::int64_t i = 0;
    for (; i + 16 <= frames; i += 16) {
        // Each round takes the last sixteen frames not yet reversed and writes them, reversed, at
        // the front of what dst still lacks. With 40 frames, the first round moves frames 39..24
        // to dst 0..15, the second moves 23..8 to 16..31, and 32 is returned, leaving frames 7..0
        // to the caller's loops.
        const std::uint8_t* from = src + (frames - 16 - i) * 4;
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        // The upper eight frames of the chunk are stored first, so the two halves swap as well as
        // reversing inside.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), _mm256_permutevar8x32_epi32(high, reverse));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4 + 32), _mm256_permutevar8x32_epi32(low, reverse));
    }
    // Always a multiple of sixteen; ReverseFrames finishes the frames past it.
    return i;
}

// Evaluated once when the program starts, so each call only tests a flag.
const bool g_hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

// Copies frames [0, frames) of src into dst in reverse frame order.
void ReverseFrames(const std::uint8_t* src, std::uint8_t* dst, std::int64_t frames, int align)
{
    // align is the frame size in bytes: the bytes inside a frame keep their order and only the
    // frames are reversed, so with align 2 the frames AB CD EF become EF CD AB.
    switch (align) {
    case 1:
        // With one-byte frames, reversing frames is plain byte reversal.
        std::reverse_copy(src, src + frames, dst);
        return;
    case 2: {
        for (std::int64_t i = 0; i < frames; ++i) std::memcpy(dst + i * 2, src + (frames - 1 - i) * 2, 2);
        return;
    }
    case 4: {
        std::int64_t i = 0;
#if defined(__x86_64__)
        if (g_hasAvx2) {
            // Whole groups of sixteen frames; the rest goes through the loops below.
            i = ReverseFrames4Avx2(src, dst, frames);
        }
#endif
#if defined(__SSE2__)
        // Four frames at a time: load the last four, reverse their order, store at the front;
        // sixteen per round so loads and stores overlap.
        for (; i + 16 <= frames; i += 16) {
            // After the AVX2 pass fewer than sixteen frames remain, so this loop only does work
            // when AVX2 is absent.
            const std::uint8_t* from = src + (frames - 16 - i) * 4;
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
            const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
            const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            std::uint8_t* to = dst + i * 4;
            // _MM_SHUFFLE(0, 1, 2, 3) reverses the four 32-bit lanes, and the last group of four
            // in the chunk is stored first.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi32(v0, _MM_SHUFFLE(0, 1, 2, 3)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_shuffle_epi32(v1, _MM_SHUFFLE(0, 1, 2, 3)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), _mm_shuffle_epi32(v2, _MM_SHUFFLE(0, 1, 2, 3)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48), _mm_shuffle_epi32(v3, _MM_SHUFFLE(0, 1, 2, 3)));
        }
        // Groups of four, then single frames, finish what the wider loops left.
        for (; i + 4 <= frames; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (frames - 4 - i) * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)));
        }
#endif
        for (; i < frames; ++i) std::memcpy(dst + i * 4, src + (frames - 1 - i) * 4, 4);
        return;
    }
    default:
        for (std::int64_t i = 0; i < frames; ++i)
            std::memcpy(dst + i * align, src + (frames - 1 - i) * align, static_cast<std::size_t>(align));
    }
}

// Keeps a block pinned for the rest of a scope.
struct TPin
{
    TCacheBlock* block;
    // Owns the one pin that GetBlock added to the block it returned; a null block is allowed and
    // does nothing.
    explicit TPin(TCacheBlock* b) : block(b) {}
    ~TPin()
    {
        if (block) --block->pins;
    }
};

} // namespace

TStreamerCache::TStreamerCache(com::TComPtr<IInStreamer> source, std::string blockFolder)
    : m_source(std::move(source)), m_files(std::move(blockFolder))
{
    // The format fields come from the source's WAVEFORMATEX when it offers one. The first
    // GetFormat call, with a null record, only asks for the size. Sizes below the fixed record, or
    // of 64 KiB and over, are refused, and without a format the fields keep their initial values.
    if (auto format = m_source.As<streams::IStreamerFormat>()) {
        std::int32_t size = 0;
        format->GetFormat(nullptr, &size);
        if (size >= static_cast<std::int32_t>(sizeof(streams::WAVEFORMATEX)) && size < 65536) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
            auto* record = reinterpret_cast<streams::WAVEFORMATEX*>(bytes.data());
            if (format->GetFormat(record, &size) == S_OK) {
                m_channels = record->nChannels;
                m_bitsPerSample = record->wBitsPerSample;
                // Every modulo below divides by the block align, so it is kept at least 1.
                m_blockAlign = std::max<int>(1, record->nBlockAlign);
                m_avgBytesPerSec = record->nAvgBytesPerSec;
            }
        }
    }
    Recompute();
}

TStreamerCache::~TStreamerCache()
{
    std::lock_guard guard(m_lock);
    // Only the block files are removed here; block memory is freed along with m_blocks.
    for (auto& [start, block] : m_blocks) TBlockFiles::Remove(block->diskPath);
}

void TStreamerCache::Recompute()
{
    const std::int64_t align = m_blockAlign;
    // The block length is always a multiple of the frame size and strictly larger than blockSize:
    // 65536 with an align of 4 gives (16384 + 1) * 4 = 65540, and 65538 gives the same.
    m_blockLength = (m_params.blockSize / align + 1) * align;
    // The blend time in bytes, rounded to the nearest byte and then down to whole frames: 10 ms at
    // 176400 bytes per second gives (1764000 + 500) / 1000 = 1764, already a multiple of 4.
    m_blendLength = (static_cast<std::int64_t>(m_params.blendTimeMs) * m_avgBytesPerSec + 500) / 1000;
    m_blendLength -= m_blendLength % align;
    // Never less than three blocks, whatever memoryCache says.
    m_memoryBudget = std::max<std::int64_t>(m_params.memoryCache, kMinMemoryBlocks * m_blockLength);
}

bool TStreamerCache::SetParams(const TReverseCacheParams& params)
{
    // Rejected parameters leave the cache untouched.
    if (params.blockSize <= 0 || params.blockSize > kMaxBlockSize || params.memoryCache < 0 || params.diskCache < 0 ||
        params.blendTimeMs < 0)
        return false;
    std::lock_guard guard(m_lock);
    // Blocks of the old length sit at offsets that are not multiples of the new length, so all of
    // them, and the cue points with them, are dropped before the lengths are recomputed.
    Reset();
    m_params = params;
    Recompute();
    return true;
}

TReverseCacheParams TStreamerCache::Params() const
{
    std::lock_guard guard(m_lock);
    return m_params;
}

void TStreamerCache::Reset()
{
    std::lock_guard guard(m_lock);
    while (!m_blocks.empty()) Release(m_blocks.begin()->second.get());
    m_cues.Clear();
}

void TStreamerCache::ReleaseUnprotected()
{
    std::lock_guard guard(m_lock);
    // The blocks are collected first because Release erases entries from the map being walked.
    std::vector<TCacheBlock*> drop;
    for (auto& [start, block] : m_blocks)
        if (block->pins == 0 && !IsProtected(*block)) drop.push_back(block.get());
    for (TCacheBlock* block : drop) Release(block);
}

HRESULT TStreamerCache::SourceSize(std::int64_t* size)
{
    std::lock_guard guard(m_lock);
    // Under the lock, so the query cannot fall between a block load's seek and read on the same
    // source.
    return m_source->GetSize(size);
}

std::int64_t TStreamerCache::BlockStart(std::int64_t p, TDirection direction) const
{
    // Forward, p belongs to the block starting at p rounded down; backward, a p exactly on a
    // boundary belongs to the block ending there. With a length of 65540, p = 131080 gives 131080
    // forward and 65540 backward, and p = 0 gives 0 both ways.
    const std::int64_t r = p % m_blockLength;
    if (direction == TDirection::Backward && r == 0 && p >= m_blockLength) return p - m_blockLength;
    return p - r;
}

TCacheBlock* TStreamerCache::FindCovering(std::int64_t p, TDirection direction) const
{
    // Blocks start at multiples of the block length and never overlap, so the candidate is the
    // last block starting at (forward) or before (backward) p.
    auto it = direction == TDirection::Forward ? m_blocks.upper_bound(p) : m_blocks.lower_bound(p);
    if (it == m_blocks.begin()) return nullptr;
    TCacheBlock* block = std::prev(it)->second.get();
    const std::int64_t end = block->start + block->size;
    // Forward coverage is [start, end) and backward coverage is (start, end], so going backward a
    // block counts only if it holds bytes before p.
    const bool covers = direction == TDirection::Forward ? (block->start <= p && p < end)
                                                         : (block->start < p && p <= end);
    return covers ? block : nullptr;
}

TCacheBlock* TStreamerCache::GetBlock(std::int64_t p, TDirection direction, TFetch& fetch, bool prefetch)
{
    TCacheBlock* block = GetBlockOnce(p, direction, fetch);
    // Only backward reads prefetch.
    if (!block || !prefetch || direction != TDirection::Backward) return block;
    // Have the next block back ready; the block just found stays pinned meanwhile.
    const std::int64_t q = p - m_blockLength;
    // q lies in the block before the current one; when q <= 0 there is none.
    if (q > 0) {
        TFetch ignored = TFetch::Ok;
        // The prefetched block is unpinned at once, so it only waits in the cache; its fetch
        // result is ignored.
        if (TCacheBlock* before = GetBlockOnce(q, TDirection::Backward, ignored)) --before->pins;
    }
    return block;
}

TCacheBlock* TStreamerCache::GetBlockOnce(std::int64_t p, TDirection direction, TFetch& fetch)
{
    fetch = TFetch::Ok;
    if (TCacheBlock* block = FindCovering(p, direction)) {
        // A resident or reloaded block gets a fresh stamp and one pin, which the caller must drop.
        if (MakeResident(*block)) {
            block->stamp = m_useCounter++;
            ++block->pins;
            return block;
        }
        // The block file is lost: drop the block and load it from the source again.
        Release(block);
    }

    const std::int64_t start = BlockStart(p, direction);
    // A block already starts here but did not cover p, so it is a short last block. With a length
    // of 65540, a last block at 131080 holding 1000 bytes gives End for a forward p = 132500.
    if (m_blocks.count(start)) {
        fetch = TFetch::End; // a short last block that ends before p
        return nullptr;
    }
    // Pooled blocks keep their buffers, so Load can usually reuse memory of the right length.
    std::unique_ptr<TCacheBlock> fresh = TakeBlock();
    const TFetch loaded = Load(*fresh, start);
    // A failed, pending or empty load puts the block back in the pool instead of the map, so the
    // next request asks the source again.
    if (loaded != TFetch::Ok || fresh->size == 0) {
        fetch = loaded != TFetch::Ok ? loaded : TFetch::End;
        fresh->size = 0;
        fresh->end = false;
        if (m_pool.size() < kPoolKeep) m_pool.push_back(std::move(fresh));
        return nullptr;
    }
    TCacheBlock* block = fresh.get();
    m_blocks.emplace(start, std::move(fresh));
    block->stamp = m_useCounter++;
    ++block->pins; // survives its own trim
    Trim();
    // Rechecked because a fresh block can be shorter than p - start when the source ends inside
    // it. It then stays cached but unpinned, and later requests find it through the count check
    // above.
    if (FindCovering(p, direction) != block) {
        --block->pins;
        fetch = TFetch::End;
        return nullptr;
    }
    return block;
}

std::unique_ptr<TCacheBlock> TStreamerCache::TakeBlock()
{
    if (m_pool.empty()) return std::make_unique<TCacheBlock>();
    std::unique_ptr<TCacheBlock> block = std::move(m_pool.back());
    m_pool.pop_back();
    return block;
}

void TStreamerCache::Release(TCacheBlock* block)
{
    auto it = m_blocks.find(block->start);
    // Only the block that the map holds under block->start is released.
    if (it == m_blocks.end() || it->second.get() != block) return;
    std::unique_ptr<TCacheBlock> owned = std::move(it->second);
    m_blocks.erase(it);
    // The block file goes with the block. The memory buffer is kept for reuse when the pool has
    // room; otherwise the block is freed here, so no pointer to it may be used afterwards.
    TBlockFiles::Remove(owned->diskPath);
    owned->diskPath.clear();
    owned->size = 0;
    owned->end = false;
    owned->pins = 0;
    if (m_pool.size() < kPoolKeep) {
        m_pool.push_back(std::move(owned));
    }
}

std::int64_t TStreamerCache::ReadSource(std::uint8_t* buffer, std::int64_t count, HRESULT& status)
{
    // Reads until count bytes or the end. A failure keeps its code, and a reported count outside
    // 0..remaining becomes E_FAIL. S_STREAMER_PENDING stops the loop and is passed on only when
    // the buffer is short. A zero-byte success ends the stream with S_OK, and the bytes read
    // before any stop are returned.
    status = S_OK;
    std::int64_t got = 0;
    while (got < count) {
        std::int64_t n = 0;
        const HRESULT hr = m_source->Read(buffer + got, count - got, &n);
        if (com::Failed(hr)) {
            status = hr;
            return got;
        }
        if (n < 0 || n > count - got) {
            status = com::E_FAIL;
            return got;
        }
        got += n;
        if (hr == S_STREAMER_PENDING) {
            if (got < count) status = S_STREAMER_PENDING;
            return got;
        }
        if (n == 0) break;
    }
    return got;
}

bool TStreamerCache::SeekSource(std::int64_t position)
{
    std::int64_t now = -1;
    // Success alone is not enough: the source must also report landing exactly on position.
    return com::Succeeded(m_source->Seek(position, &now)) && now == position;
}

bool TStreamerCache::MakeResident(TCacheBlock& block)
{
    // Blocks already in memory need nothing.
    if (!block.OnDisk()) return true;
    // Refilled to the full block length with zeros past size, as Load leaves its blocks.
    block.data.assign(static_cast<std::size_t>(m_blockLength), 0);
    if (!TBlockFiles::Read(block.diskPath, block.data.data(), static_cast<std::size_t>(block.size))) {
        // On failure the buffer is freed and false returned; GetBlockOnce then releases the block
        // and loads it again.
        std::vector<std::uint8_t>().swap(block.data);
        return false;
    }
    // In memory again: the file is out of date as soon as a blend touches the block.
    TBlockFiles::Remove(block.diskPath);
    block.diskPath.clear();
    return true;
}

TFetch TStreamerCache::Load(TCacheBlock& block, std::int64_t start)
{
    const std::int64_t length = m_blockLength;
    block.start = start;
    block.size = 0;
    block.end = false;
    block.diskPath.clear();
    if (static_cast<std::int64_t>(block.data.size()) != length) block.data.resize(static_cast<std::size_t>(length));

    std::int64_t sourcePosition = -1;
    // A source that cannot report its position is treated as being elsewhere, so the seek path
    // runs.
    if (com::Failed(m_source->GetPosition(&sourcePosition))) sourcePosition = -1;
    // When the source already stands at start, its decode continues without a seam and no seek or
    // blend is needed, as when blocks are loaded in order going forward.
    if (sourcePosition != start) {
        bool positioned = false;
        // The previous block must cover start - 1, which for full blocks at multiples of the
        // length means it ends exactly at start. With no blend time, or with exact seams, only the
        // plain seek is used.
        TCacheBlock* previous = start > 0 && m_blendLength > 0 && !SeamsAreExact()
                                    ? FindCovering(start - 1, TDirection::Forward)
                                    : nullptr;
        if (previous && MakeResident(*previous)) {
            std::int64_t d = std::min(previous->size, m_blendLength);
            // d tail bytes are decoded again: at most the blend length, in whole frames.
            d -= d % m_blockAlign;
            if (d > 0 && SeekSource(start - d)) {
                BlendPreviousTail(*previous, d);
                std::int64_t now = -1;
                // The blend consumed the d bytes, so the source should now stand at start; if it
                // does not, a plain seek follows.
                positioned = com::Succeeded(m_source->GetPosition(&now)) && now == start;
            }
        }
        if (!positioned && !SeekSource(start)) {
            block.end = true; // the source cannot get there: nothing to read at start
            return TFetch::End;
        }
    }

    HRESULT status = S_OK;
    const std::int64_t got = ReadSource(block.data.data(), length, status);
    if (com::Failed(status)) {
        // Kept for FetchStatus to report.
        m_sourceError = status;
        return TFetch::Failed;
    }
    // A pending load is discarded whole and tried again on a later read.
    if (status == S_STREAMER_PENDING) return TFetch::Pending;
    block.size = got;
    if (got < length) {
        // A short read marks the last block, and the rest is zeroed so no stale pool bytes remain.
        std::fill(block.data.begin() + got, block.data.end(), std::uint8_t{0});
        block.end = true;
        return TFetch::Ok;
    }

    if (SeamsAreExact()) return TFetch::Ok;
    // The source now stands at start + got. If the block there is already cached, as when reading
    // backward, its head is blended with this continuation.
    TCacheBlock* next = FindCovering(start + got, TDirection::Forward);
    if (next && next != &block && MakeResident(*next)) BlendNextHead(block, *next);
    return TFetch::Ok;
}

HRESULT TStreamerCache::FetchStatus(TFetch fetch) const
{
    switch (fetch) {
    case TFetch::Pending:
        return S_STREAMER_PENDING;
    case TFetch::Failed:
        return com::Failed(m_sourceError) ? m_sourceError : com::E_FAIL;
    // End answers S_OK: the end of the stream shows as a short count, not as an error code.
    default:
        return S_OK;
    }
}

bool TStreamerCache::SameDecode(const std::uint8_t* cached, const std::uint8_t* fresh, std::int64_t bytes)
{
    // One differing seam disables SeamsAreExact for the rest of this cache's life; identical seams
    // only count toward trusting the source.
    if (std::memcmp(cached, fresh, static_cast<std::size_t>(bytes)) != 0) {
        m_seamsDiffer = true;
        return false;
    }
    ++m_identicalSeams;
    return true;
}

bool TStreamerCache::SeamsAreExact() const
{
    return !m_seamsDiffer && m_identicalSeams >= kTrustExactAfter;
}

void TStreamerCache::BlendPreviousTail(TCacheBlock& previous, std::int64_t d)
{
    if (static_cast<std::int64_t>(m_scratch.size()) < d) m_scratch.resize(static_cast<std::size_t>(d));
    HRESULT status = S_OK;
    const std::int64_t got = ReadSource(m_scratch.data(), d, status);
    // A short decode is zero-padded to d bytes.
    std::fill(m_scratch.begin() + got, m_scratch.begin() + d, std::uint8_t{0});
    const std::int64_t b = static_cast<std::int64_t>(
        SilentPrefix(m_scratch.data(), static_cast<std::size_t>(d), m_bitsPerSample, m_blockAlign));
    // The fresh decode's leading bytes that SilentPrefix reports are left out of both the
    // comparison and the blend; if they span all d bytes, the tail stays as it is.
    if (b >= d) return;
    // tail is the last d - b bytes of the previous block, lined up with fresh bytes b..d.
    std::uint8_t* tail = previous.data.data() + (previous.size - d + b);
    if (SameDecode(tail, m_scratch.data() + b, d - b)) return;
    // In both blends the first input is the decode belonging to the block before the seam and the
    // second the one belonging to the block after it. The result is written into the cached
    // block's bytes.
    CrossFade(tail, m_scratch.data() + b, tail, (d - b) / m_blockAlign, m_channels, m_bitsPerSample);
}

void TStreamerCache::BlendNextHead(TCacheBlock& block, TCacheBlock& next)
{
    // Only the first half of the next block is checked with SilentPrefix; if the whole half
    // qualifies, next is left unchanged.
    const std::int64_t h = next.size / 2;
    const std::int64_t f = static_cast<std::int64_t>(
        SilentPrefix(next.data.data(), static_cast<std::size_t>(h), m_bitsPerSample, m_blockAlign));
    if (f >= h) return;
    // m, the blend span after that prefix, is at most the blend length, in whole frames.
    std::int64_t m = std::min(next.size - f, m_blendLength);
    m -= m % m_blockAlign;
    const std::int64_t need = std::max(f, m);
    if (static_cast<std::int64_t>(m_scratch.size()) < need) m_scratch.resize(static_cast<std::size_t>(need));

    HRESULT status = S_OK;
    if (f > 0) {
        // The next block began with silence that a fresh decode fills: take the continuation.
        const std::int64_t got = ReadSource(m_scratch.data(), f, status);
        // A short continuation leaves next untouched.
        if (got < f) return;
        std::memcpy(next.data.data(), m_scratch.data(), static_cast<std::size_t>(f));
    }
    if (m <= 0) return;
    // The source now stands at next.start + f, so these m bytes line up with head. Their status is
    // not checked, and a short read is zero-padded.
    const std::int64_t got = ReadSource(m_scratch.data(), m, status);
    std::fill(m_scratch.begin() + got, m_scratch.begin() + m, std::uint8_t{0});
    std::uint8_t* head = next.data.data() + f;
    if (SameDecode(head, m_scratch.data(), m)) return;
    CrossFade(m_scratch.data(), head, head, m / m_blockAlign, m_channels, m_bitsPerSample);
    (void)block;
}

bool TStreamerCache::IsProtected(const TCacheBlock& block) const
{
    return m_cues.Overlaps(block.start, block.size);
}

void TStreamerCache::Trim()
{
    std::vector<TCacheBlock*> order;
    order.reserve(m_blocks.size());
    for (auto& [start, block] : m_blocks) order.push_back(block.get());
    // Most recently used first, so the memory budget goes to the newest blocks.
    std::sort(order.begin(), order.end(), [](const TCacheBlock* a, const TCacheBlock* b) { return a->stamp > b->stamp; });

    const std::int64_t diskBudget = m_params.diskCache;
    std::int64_t memoryTotal = 0;
    std::int64_t diskTotal = 0;
    for (TCacheBlock*& block : order) {
        // Pinned blocks are skipped and count toward neither budget.
        if (block->pins > 0) continue;
        if (block->OnDisk()) {
            diskTotal += block->size;
            continue;
        }
        // Cue-protected blocks stay in memory and do not count toward the memory budget.
        if (IsProtected(*block)) continue;
        memoryTotal += block->size;
        // Empty blocks never stay. With a budget of three blocks and four unpinned, unprotected
        // full blocks in memory, the three newest stay and the oldest goes to disk or is released.
        if (memoryTotal <= m_memoryBudget && block->size > 0) continue;
        memoryTotal -= block->size;
        // When disk space is allowed and the write succeeds, the block keeps its place in the map
        // but frees its memory.
        if (block->size > 0 && diskBudget > 0) {
            std::string path = m_files.Write(block->data.data(), static_cast<std::size_t>(block->size));
            if (!path.empty()) {
                block->diskPath = std::move(path);
                std::vector<std::uint8_t>().swap(block->data);
                diskTotal += block->size;
                continue;
            }
        }
        Release(block);
        // Set to null because Release may free the block, and the disk loop below walks the same
        // list.
        block = nullptr;
    }
    // Over the disk budget: drop the least recently used files first.
    for (auto it = order.rbegin(); it != order.rend() && diskTotal > diskBudget; ++it) {
        // Walking from the oldest, files are dropped until the disk total fits the budget; blocks
        // moved to disk earlier in this same Trim count too.
        TCacheBlock* block = *it;
        if (!block || block->pins > 0 || !block->OnDisk()) continue;
        diskTotal -= block->size;
        Release(block);
    }
}

std::int64_t TStreamerCache::ReadForward(std::int64_t position, std::uint8_t* buffer, std::int64_t count,
                                         HRESULT& status)
{
    status = S_OK;
    std::int64_t done = 0;
    while (done < count) {
        // The lock is taken per block, so other threads may run between the blocks of one read.
        std::lock_guard guard(m_lock);
        TFetch fetch = TFetch::Ok;
        TPin pin(GetBlock(position, TDirection::Forward, fetch, false));
        if (!pin.block) {
            status = FetchStatus(fetch);
            break;
        }
        const TCacheBlock& block = *pin.block;
        // FindCovering guarantees start <= position < start + size, so offset is inside the
        // block's data.
        const std::int64_t offset = position - block.start;
        const std::int64_t k = std::min(block.size - offset, count - done);
        if (k <= 0) break;
        std::memcpy(buffer + done, block.data.data() + offset, static_cast<std::size_t>(k));
        position += k;
        done += k;
        // The last block ends the read even with count left; the short count is the end signal,
        // with status S_OK.
        if (block.end) break;
    }
    return done;
}

std::int64_t TStreamerCache::ReadBackward(std::int64_t position, std::uint8_t* buffer, std::int64_t count,
                                          HRESULT& status)
{
    status = S_OK;
    const std::int64_t align = m_blockAlign;
    // Position and count are both cut to whole frames: 1003 and 402 with an align of 4 become 1000
    // and 400.
    position -= position % align;
    count -= count % align;
    std::int64_t done = 0;
    // Stops at 0, since nothing lies before the start of the stream.
    while (done < count && position > 0) {
        std::lock_guard guard(m_lock);
        TFetch fetch = TFetch::Ok;
        TPin pin(GetBlock(position, TDirection::Backward, fetch, true));
        if (!pin.block) {
            status = FetchStatus(fetch);
            break;
        }
        const TCacheBlock& block = *pin.block;
        // Takes the k bytes just before position, going no lower than the block start.
        const std::int64_t k = std::min(position - block.start, count - done);
        if (k <= 0) break;
        // With position 1000, a block at 0 and 400 bytes wanted at an align of 4, bytes 600..999
        // are written as 100 frames in reverse, and position becomes 600.
        ReverseFrames(block.data.data() + (position - block.start - k), buffer + done, k / align, m_blockAlign);
        position -= k;
        done += k;
    }
    return done;
}

HRESULT TStreamerCache::AddCue(std::int64_t start, std::int64_t length, TCuePoint** handle)
{
    std::lock_guard guard(m_lock);
    // The cue is added first so that the blocks loaded next are protected from the Trim each load
    // runs.
    TCuePoint* cue = m_cues.Add(start, length);
    // Every block from the one holding start through the one holding start + length is loaded, and
    // <= also takes a block that begins exactly at start + length. With a length of 65540, start
    // 70000 and length 100000 load the blocks at 65540 and 131080.
    for (std::int64_t p = BlockStart(start, TDirection::Forward); p <= start + length; p += m_blockLength) {
        TFetch fetch = TFetch::Ok;
        TPin pin(GetBlock(p, TDirection::Forward, fetch, false));
        if (!pin.block) {
            // Only a source failure removes the cue again.
            if (fetch == TFetch::Failed) {
                m_cues.Remove(cue);
                return com::E_FAIL;
            }
            break; // the end of the stream, or not decoded yet: loaded when first read
        }
        if (pin.block->end) break;
    }
    *handle = cue;
    return S_OK;
}

TStreamerCache::TCounts TStreamerCache::Counts() const
{
    std::lock_guard guard(m_lock);
    TCounts counts;
    // Counts mapped blocks only; pooled blocks are not in the map.
    for (const auto& [start, block] : m_blocks) ++(block->OnDisk() ? counts.onDisk : counts.inMemory);
    return counts;
}

bool TStreamerCache::IsCached(std::int64_t position, TDirection direction, bool* inMemory) const
{
    std::lock_guard guard(m_lock);
    const TCacheBlock* block = FindCovering(position, direction);
    // Blocks held on disk count as cached; the optional inMemory output tells them apart.
    if (inMemory) *inMemory = block && !block->OnDisk();
    return block != nullptr;
}

} // namespace tornel::plugins
