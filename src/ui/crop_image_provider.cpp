/*
 * Hands the crop dialog a source image's size and draws that whole image scaled into a target
 * rectangle.
 */
#include "ui/crop_image_provider.h"

#include "documents/source_image.h"
#include "image/ixa_image.h"

MyImageProvider::MyImageProvider(mnImage* image) : m_image(image), m_width(0), m_height(0)
{
    // Without an image the size stays 0 x 0 and Draw does nothing.
    if (m_image) {
        const SourceImageSize size = m_image->GetSize();
        m_width = size.width;
        m_height = size.height;
    }
}

void MyImageProvider::GetSize(int& width, int& height)
{
    width = m_width;
    height = m_height;
}

void MyImageProvider::Draw(IxaImage* target, int x, int y, int width, int height)
{
    if (!m_image || !target)
        return;
    // Nearest pixel, copied: the dialog only has to show which part survives.
    m_image->DrawScaled(IxaRectF(0.0f, 0.0f, float(m_width), float(m_height)), *target, x, y, width, height, 0);
}
