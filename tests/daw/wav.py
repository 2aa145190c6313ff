"""Reads a 32-bit float or 16-bit PCM WAV (also Broadcast WAV) into per-channel lists."""
import struct, sys
def read(path):
    d = open(path, 'rb').read()
    assert d[:4] == b'RIFF' and d[8:12] == b'WAVE', path
    pos = 12; fmt = None; data = None
    while pos + 8 <= len(d):
        cid, size = d[pos:pos+4], struct.unpack('<I', d[pos+4:pos+8])[0]
        body = d[pos+8:pos+8+size]
        if cid == b'fmt ': fmt = struct.unpack('<HHIIHH', body[:16])
        if cid == b'data': data = body
        pos += 8 + size + (size & 1)
    tag, ch, rate, _, _, bits = fmt
    if tag == 0xFFFE: tag = struct.unpack('<H', d[d.index(b'fmt ')+8+24:d.index(b'fmt ')+8+26])[0]
    if tag == 3 and bits == 32:
        n = len(data) // 4
        v = struct.unpack('<%df' % n, data[:n*4])
    elif tag == 1 and bits == 16:
        n = len(data) // 2
        v = [x / 32768.0 for x in struct.unpack('<%dh' % n, data[:n*2])]
    else:
        raise ValueError(f"{path}: neither 32-bit float nor 16-bit PCM ({tag}, {bits})")
    return ch, rate, [v[c::ch] for c in range(ch)]
