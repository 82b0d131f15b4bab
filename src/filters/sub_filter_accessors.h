// SubFilterImageAccessor and SubFilterWriteImageAccessor: the two sides of one sub-filter's output
// inside a filter graph. The image exists only as these accessors: a consumer's read (through the line
// caches of the ImageAccessor base) makes the producing sub-filter compute the rows asked for, straight
// into the consumer's cache line through the write side. Registration begins the producer once, when its
// last consumer registers, with the union of what the consumers need; the last release ends it.
// Threads: one graph instance per thread, so each pair belongs to one thread (the base locks still apply).
// Ownership: the read side owns its write side; the producer and the consumers are borrowed (the graph
// owns them). Failure: a row the producer did not write (it wrote nothing, gave up, or its format could
// not be converted) reads as zero bytes; a producer that was never begun is never asked for rows.
#pragma once

#include "filters/image_accessor.h"

class SubFilterWriteImageAccessor;

// Tells the host of filter how far it is, row y measured against `measure` (line relative to its top,
// fraction of its height kept within 0 ... 1); an empty rectangle reports nothing.
void ReportSubFilterRow(GfxFilter* filter, int y, const IxaRect& measure);

class SubFilterImageAccessor : public ImageAccessor {
public:
    explicit SubFilterImageAccessor(GfxFilter* producer);
    ~SubFilterImageAccessor() override;

    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    // Counts the consumer and unites its rectangle into this run's request; the last consumer to
    // register begins the producer with the request clipped to this image.
    void AddUser(const IxaRect& sourceRect, GfxFilter* consumer) override;
    // The last consumer to leave ends the producer (FinishRun) before the producer is released here.
    void ReleaseFilter(GfxFilter* consumer) override;
    // Has the producer compute the segment into destination (in this side's working format).
    void ReadRows(int x, int y, int count, void* destination, GfxFilter* consumer) override;
    // The read side takes no writes: the producer writes through the write side.
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override;
    int GetFormatQuality(const PixelFormat& format) const override;

    void SetSize(int width, int height);
    bool GetSizeFollowsGraph() const { return m_sizeFollowsGraph; }
    void SetSizeFollowsGraph(bool follows) { m_sizeFollowsGraph = follows; }
    bool GetFormatFollowsGraph() const { return m_formatFollowsGraph; }
    // The output image size the producer is begun with.
    void SetProducerImageSize(int width, int height);
    int GetProducerImageWidth() const { return m_producerImageWidth; }
    int GetProducerImageHeight() const { return m_producerImageHeight; }
    // The working format of both sides.
    void SetFormats(const PixelFormat& format);

    SubFilterWriteImageAccessor* GetWriteSide() const { return m_writeSide; }
    GfxFilter* GetProducer() const { return m_producer; }
    // The union of this run's requests clipped to the image, as the producer was begun with it.
    const IxaRect& GetRequestedRect() const { return m_requestedRect; }
    int GetRegisteredCount() const { return m_registered; }
    int GetConsumerCount() const { return m_consumers; }
    void SetConsumerCount(int consumers) { m_consumers = consumers; }
    bool IsProducerBegun() const { return m_producerBegun; }

private:
    int m_width = 0;
    int m_height = 0;
    bool m_sizeFollowsGraph = true;
    bool m_formatFollowsGraph = true;
    int m_producerImageWidth = 0;
    int m_producerImageHeight = 0;
    SubFilterWriteImageAccessor* m_writeSide = nullptr;
    GfxFilter* m_producer = nullptr;
    // The union is kept in 64-bit edges: two requests far apart span more than 32 bits, and clamping
    // that span would cut off the part of the union that lies on the image.
    bool m_requestEmpty = true;
    int64_t m_requestLeft = 0, m_requestTop = 0, m_requestRight = 0, m_requestBottom = 0;
    // The union clipped to this image: the rectangle the producer was begun with.
    IxaRect m_requestedRect;
    int m_registered = 0;
    int m_consumers = 0;
    // Set between the producer's begin and its end, so it is ended once and only when it was begun.
    bool m_producerBegun = false;
};

class SubFilterWriteImageAccessor : public ImageAccessor {
public:
    explicit SubFilterWriteImageAccessor(SubFilterImageAccessor* readSide) : m_readSide(readSide) {}

    int GetWidth() const override { return m_readSide->GetWidth(); }
    int GetHeight() const override { return m_readSide->GetHeight(); }
    // Nothing to read: the producer only writes here.
    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override;
    // Copies (or converts into the read side's format) at most the pixels the pending read asked for,
    // then forgets the destination: a second write of the same request is dropped.
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override;
    // The read side's rating of `format`.
    int GetFormatQuality(const PixelFormat& format) const override;

    // The consumer's cache line the next write fills, count pixels of the read side's format; null
    // when no read is pending.
    void SetDestination(void* destination, int count);
    void* GetDestination() const { return m_destination; }

private:
    SubFilterImageAccessor* m_readSide;
    void* m_destination = nullptr;
    int m_destinationCount = 0;
};
