// TerminalSequenceScanner: SGR, followed for faint and concealed (which libvterm 0.1.4 does not
// keep) and rewritten where libvterm 0.1.4 misreads it.

#include "TerminalSequenceScanner.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace {
// Follows an SGR list, one parameter at a time, for the two attributes libvterm does not keep.
struct SgrFollower
{
    bool faint;
    bool concealed;
    int skip = 0;        // colour arguments still to pass over
    bool colour = false; // the parameter before was 38, 48 or 58

    void take(int v, bool subParameter)
    {
        if (skip > 0) {
            --skip;
            return;
        }
        if (subParameter) {
            colour = false;
            return;
        }
        if (colour) {
            colour = false;
            // Colour arguments in the semicolon form are not attributes: 5;n or 2;r;g;b.
            if (v == 5 || v == 2) {
                skip = v == 5 ? 1 : 3;
                return;
            }
        }
        switch (v) {
        case 0:
            faint = concealed = false;
            break;
        case 2:
            faint = true;
            break;
        case 22:
            faint = false;
            break;
        case 8:
            concealed = true;
            break;
        case 28:
            concealed = false;
            break;
        case 38:
        case 48:
        case 58:
            colour = true;
            break;
        default:
            break;
        }
    }
};
} // namespace

void TerminalSequenceScanner::quickSgr(const char *p, const char *end)
{
    // What applySgr() does, straight from the bytes (digits and ';' only).
    SgrFollower sgr{m_faint, m_concealed};
    if (p == end)
        sgr.faint = sgr.concealed = false;
    for (const char *c = p; p != end && c <= end; ++c) {
        int v = 0;
        while (c != end && *c != ';')
            v = std::min(v * 10 + (*c++ - '0'), maxParamValue);
        sgr.take(v, false);
    }
    commitSgr(sgr.faint, sgr.concealed);
}

bool TerminalSequenceScanner::rewriteSgr()
{
    // libvterm 0.1.4 does not know 58 (underline colour) and reads its arguments as attributes
    // of their own (5 blink, 2 faint, 1 bold, 0 reset ...); it takes colour values modulo 256;
    // and in the colon form 38:2:cs:r:g:b it reads the colour space as red. Underline colours
    // are dropped whole, colours out of range leave the colour as it is, and the colour space
    // is taken out; a colour selector with nothing after it is dropped. Everything else keeps
    // its form.
    int out[maxParams + 1];
    bool outSub[maxParams + 1];
    int count = 0;
    bool changed = false;
    const int n = m_paramCount;
    auto copy = [&](int from, int to) {
        for (int k = from; k < to; ++k) {
            out[count] = m_params[k];
            outSub[count] = m_subParam[k] && count > 0;
            ++count;
        }
    };
    auto emitColour = [&](int selector, bool colon, std::initializer_list<int> args) {
        out[count] = selector;
        outSub[count++] = false;
        for (int a : args) {
            out[count] = a;
            outSub[count++] = colon;
        }
    };
    for (int i = 0; i < n;) {
        const int v = m_params[i];
        int next = i + 1; // past this parameter and its sub-parameters
        while (next < n && m_subParam[next])
            ++next;
        if (v != 38 && v != 48 && v != 58) {
            copy(i, next);
            i = next;
            continue;
        }
        if (next > i + 1) { // the colon form: the arguments are sub-parameters
            const int *a = m_params + i + 1;
            const int args = next - i - 1;
            if (v == 58) {
                changed = true;
            } else if (a[0] == 5 && args >= 2 && a[1] > 255) {
                changed = true;
            } else if (a[0] == 2 && (args == 4 || args == 5)) {
                const int *rgb = a + args - 3;
                if (rgb[0] > 255 || rgb[1] > 255 || rgb[2] > 255) {
                    changed = true;
                } else if (args == 5 || rgb[0] < 0 || rgb[1] < 0 || rgb[2] < 0) {
                    emitColour(v, true, {2, std::max(rgb[0], 0), std::max(rgb[1], 0), std::max(rgb[2], 0)});
                    changed = true;
                } else {
                    copy(i, next);
                }
            } else {
                copy(i, next);
            }
            i = next;
            continue;
        }
        // The semicolon form: the arguments are the parameters that follow (5;n or 2;r;g;b).
        const int kind = i + 1 < n ? m_params[i + 1] : -1;
        const int wanted = kind == 5 ? 2 : kind == 2 ? 4 : 0;
        bool plain = i + wanted < n;
        for (int k = i + 1; plain && k <= i + wanted + 1 && k < n; ++k)
            plain = !m_subParam[k];
        if (v == 58 || kind < 0) {
            // Dropped with its arguments; an unknown kind is left to be read on its own. A 38 or
            // 48 with nothing after it too: libvterm reads its kind and colour from whatever the
            // sequence before left in its argument list, a colour at random.
            changed = true;
            i += 1 + std::min(wanted, n - i - 1);
            continue;
        }
        if (wanted == 0 || !plain) {
            copy(i, std::min(i + 2, n)); // the selector and its kind, as libvterm takes them
            i = std::min(i + 2, n);
            continue;
        }
        if (kind == 5) {
            if (m_params[i + 2] > 255)
                changed = true;
            else
                copy(i, i + 3);
        } else {
            const int *rgb = m_params + i + 2;
            if (rgb[0] > 255 || rgb[1] > 255 || rgb[2] > 255) {
                changed = true;
            } else if (rgb[0] < 0 || rgb[1] < 0 || rgb[2] < 0) {
                // An empty component is 0, as for any parameter (libvterm makes it 255).
                emitColour(v, false, {2, std::max(rgb[0], 0), std::max(rgb[1], 0), std::max(rgb[2], 0)});
                changed = true;
            } else {
                copy(i, i + 5);
            }
        }
        i += 1 + wanted;
    }
    if (!changed)
        return false;
    m_sgrRewrite.clear();
    if (count == 0)
        return true; // nothing left: no SGR at all (an empty one would reset the pen)
    m_sgrRewrite = "\x1b[";
    for (int k = 0; k < count; ++k) {
        if (k > 0)
            m_sgrRewrite += outSub[k] ? ':' : ';';
        if (out[k] >= 0)
            m_sgrRewrite += std::to_string(out[k]);
    }
    m_sgrRewrite += 'm';
    return true;
}

bool TerminalSequenceScanner::applySgr()
{
    SgrFollower sgr{m_faint, m_concealed};
    if (m_paramCount == 0)
        sgr.faint = sgr.concealed = false;
    for (int i = 0; i < m_paramCount; ++i)
        sgr.take(std::max(m_params[i], 0), m_subParam[i]);
    return commitSgr(sgr.faint, sgr.concealed);
}

bool TerminalSequenceScanner::commitSgr(bool faint, bool concealed)
{
    if (faint == m_faint && concealed == m_concealed)
        return false;
    m_faint = faint;
    m_concealed = concealed;
    m_final = 'm';
    m_event = Event::Sgr;
    return true;
}
