// Password hashing for the login request.
//
// md5_3(text): MD5 of the text, then MD5 of that raw 16-byte digest, then once more; 32 upper-case hex digits.
// md5(text):   MD5 of the text; 32 upper-case hex digits.
//
// A text is hashed as one byte per character: the low 8 bits of each UTF-16 code unit, which is what
// the login server expects (so "中", U+4E2D, counts as the byte 0x2D).

var LoginHash = (function () {
    "use strict";

    var ROUND_CONSTANTS = [
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
        0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
        0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
        0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
        0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
        0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
        0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
        0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391
    ];

    var SHIFTS = [
        7, 12, 17, 22,
        5, 9, 14, 20,
        4, 11, 16, 23,
        6, 10, 15, 21
    ];

    function bytesOf(text) {
        var bytes = new Array(text.length);
        for (var i = 0; i < text.length; ++i) {
            bytes[i] = text.charCodeAt(i) & 0xff;
        }
        return bytes;
    }

    function rotateLeft(x, n) {
        return (x << n) | (x >>> (32 - n));
    }

    // The message with its padding and bit length, as little-endian 32-bit words.
    function paddedWords(bytes) {
        var length = bytes.length;
        var blocks = Math.floor((length + 8) / 64) + 1;
        var words = new Array(blocks * 16);
        for (var w = 0; w < words.length; ++w) {
            words[w] = 0;
        }
        for (var i = 0; i < length; ++i) {
            words[i >> 2] |= bytes[i] << ((i % 4) * 8);
        }
        words[length >> 2] |= 0x80 << ((length % 4) * 8);
        // The bit count split without 32-bit overflow: low word and high word.
        words[words.length - 2] = ((length % 0x20000000) * 8) | 0;
        words[words.length - 1] = Math.floor(length / 0x20000000) | 0;
        return words;
    }

    function digest(bytes) {
        var words = paddedWords(bytes);
        var h0 = 0x67452301, h1 = 0xefcdab89, h2 = 0x98badcfe, h3 = 0x10325476;

        for (var block = 0; block < words.length; block += 16) {
            var a = h0, b = h1, c = h2, d = h3;
            for (var i = 0; i < 64; ++i) {
                var f, g;
                if (i < 16) {
                    f = (b & c) | (~b & d);
                    g = i;
                } else if (i < 32) {
                    f = (d & b) | (~d & c);
                    g = (5 * i + 1) % 16;
                } else if (i < 48) {
                    f = b ^ c ^ d;
                    g = (3 * i + 5) % 16;
                } else {
                    f = c ^ (b | ~d);
                    g = (7 * i) % 16;
                }
                var sum = (a + f + ROUND_CONSTANTS[i] + words[block + g]) | 0;
                a = d;
                d = c;
                c = b;
                b = (b + rotateLeft(sum, SHIFTS[(i >> 4) * 4 + (i % 4)])) | 0;
            }
            h0 = (h0 + a) | 0;
            h1 = (h1 + b) | 0;
            h2 = (h2 + c) | 0;
            h3 = (h3 + d) | 0;
        }

        var out = new Array(16);
        var state = [h0, h1, h2, h3];
        for (var k = 0; k < 16; ++k) {
            out[k] = (state[k >> 2] >>> ((k % 4) * 8)) & 0xff;
        }
        return out;
    }

    function toHex(bytes) {
        var digits = "0123456789ABCDEF";
        var text = "";
        for (var i = 0; i < bytes.length; ++i) {
            text += digits.charAt(bytes[i] >> 4) + digits.charAt(bytes[i] & 0x0f);
        }
        return text;
    }

    return {
        md5: function (text) {
            return toHex(digest(bytesOf(String(text))));
        },
        md5_3: function (text) {
            return toHex(digest(digest(digest(bytesOf(String(text))))));
        }
    };
})();

function md5(text) {
    return LoginHash.md5(text);
}

function md5_3(text) {
    return LoginHash.md5_3(text);
}
