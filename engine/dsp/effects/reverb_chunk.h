// The reverb's chunk passes without shimmer. Included by reverb.cpp only, and
// twice: once as plain SSE2 code, once inside an AVX2 target region with
// LUMO_REVERB_WIDE set, where some loops take eight frames a step and the
// compiler's own vector loops use the wider registers. Both forms do each
// frame's operations in the same order, so they give the same floats. Expects
// kReverbChunk, CombStart, saveCombs and restoreCombs in the enclosing scope.

// The four combs over one chunk of m frames from the line positions, each
// comb's state pair in one lane. With Flush, each state is set to 0 after
// each sample when below the floor (the reference form); without it, the
// states run unflushed and the result says whether any of them came below
// the floor (0 included: only the flush turns -0 into +0, and a check that
// lets +0 pass costs twice as much), i.e. whether the flush might have
// changed anything; the values it read are then kept in `read`, so that the
// chunk can be undone.
template <bool Flush>
bool runCombs(Reverb& r, int m, float fb, const float* u, float* sum, float (*read)[kReverbChunk]) {
    const __m128 damp = _mm_set1_ps(r.damp);
    const __m128 lowCut = _mm_set1_ps(r.lowCutCoefficient);
    const __m128 gain = _mm_set1_ps(fb);
    const __m128 anti = _mm_set1_ps(kAntiDenormal);
    const __m128 tiny = _mm_set1_ps(kDenormalFloor);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // The smallest size a state took (a NaN, which the flush keeps, is
    // passed over: the minimum returns its second operand).
    __m128 least = tiny;
    auto settle = [&](__m128 x) {
        if constexpr (Flush) {
            return _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(x, absMask), tiny), x);
        } else {
            least = _mm_min_ps(_mm_and_ps(x, absMask), least);
            return x;
        }
    };
    __m128 dampState = _mm_loadu_ps(r.dampingStates);
    __m128 lowState = _mm_loadu_ps(r.lowCutStates);
    for (int n0 = 0; n0 < m;) {
        int len = m - n0;
        for (int i = 0; i < 4; ++i) len = std::min(len, r.combLengths[i] - r.combIndices[i]);
        float* line[4];
        for (int i = 0; i < 4; ++i) line[i] = r.combLines[i].data() + r.combIndices[i];
        int j = 0;
        // Each frame's comb outputs are u + (damped - low-cut) x gain + the
        // anti-denormal offset; the sum before u is taken across the combs,
        // u and the offset are added along each comb's row.
#if defined(LUMO_REVERB_WIDE)
        for (; j + 8 <= len; j += 8) {
            // Rows: eight samples of one comb; a column: one sample of the
            // four combs, frames k and k + 4 in the two halves.
            const __m256 row0 = _mm256_loadu_ps(line[0] + j);
            const __m256 row1 = _mm256_loadu_ps(line[1] + j);
            const __m256 row2 = _mm256_loadu_ps(line[2] + j);
            const __m256 row3 = _mm256_loadu_ps(line[3] + j);
            if constexpr (!Flush) {
                _mm256_storeu_ps(read[0] + n0 + j, row0);
                _mm256_storeu_ps(read[1] + n0 + j, row1);
                _mm256_storeu_ps(read[2] + n0 + j, row2);
                _mm256_storeu_ps(read[3] + n0 + j, row3);
            }
            const __m256 total = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_setzero_ps(), row0), row1), row2), row3);
            _mm256_storeu_ps(sum + n0 + j, _mm256_mul_ps(total, _mm256_set1_ps(0.25f)));
            const __m256 t0 = _mm256_unpacklo_ps(row0, row1);
            const __m256 t1 = _mm256_unpackhi_ps(row0, row1);
            const __m256 t2 = _mm256_unpacklo_ps(row2, row3);
            const __m256 t3 = _mm256_unpackhi_ps(row2, row3);
            const __m256 pairs[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                                     _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                                     _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                                     _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
            __m128 w[8];
            for (int k = 0; k < 8; ++k) {
                const __m128 y = k < 4 ? _mm256_castps256_ps128(pairs[k]) : _mm256_extractf128_ps(pairs[k - 4], 1);
                dampState = settle(_mm_add_ps(y, _mm_mul_ps(damp, _mm_sub_ps(dampState, y))));
                lowState = settle(_mm_add_ps(lowState, _mm_mul_ps(_mm_sub_ps(dampState, lowState), lowCut)));
                w[k] = _mm_mul_ps(_mm_sub_ps(dampState, lowState), gain);
            }
            __m256 v[4];
            for (int k = 0; k < 4; ++k) v[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(w[k]), w[k + 4], 1);
            const __m256 v0 = _mm256_unpacklo_ps(v[0], v[1]);
            const __m256 v1 = _mm256_unpackhi_ps(v[0], v[1]);
            const __m256 v2 = _mm256_unpacklo_ps(v[2], v[3]);
            const __m256 v3 = _mm256_unpackhi_ps(v[2], v[3]);
            const __m256 in = _mm256_loadu_ps(u + n0 + j);
            const __m256 anti8 = _mm256_set1_ps(kAntiDenormal);
            auto out = [&](__m256 row) { return _mm256_add_ps(_mm256_add_ps(row, in), anti8); };
            _mm256_storeu_ps(line[0] + j, out(_mm256_shuffle_ps(v0, v2, _MM_SHUFFLE(1, 0, 1, 0))));
            _mm256_storeu_ps(line[1] + j, out(_mm256_shuffle_ps(v0, v2, _MM_SHUFFLE(3, 2, 3, 2))));
            _mm256_storeu_ps(line[2] + j, out(_mm256_shuffle_ps(v1, v3, _MM_SHUFFLE(1, 0, 1, 0))));
            _mm256_storeu_ps(line[3] + j, out(_mm256_shuffle_ps(v1, v3, _MM_SHUFFLE(3, 2, 3, 2))));
        }
#endif
        for (; j + 4 <= len; j += 4) {
            // Rows: four samples of one comb; columns: one sample of four combs.
            const __m128 row0 = _mm_loadu_ps(line[0] + j);
            const __m128 row1 = _mm_loadu_ps(line[1] + j);
            const __m128 row2 = _mm_loadu_ps(line[2] + j);
            const __m128 row3 = _mm_loadu_ps(line[3] + j);
            if constexpr (!Flush) {
                _mm_storeu_ps(read[0] + n0 + j, row0);
                _mm_storeu_ps(read[1] + n0 + j, row1);
                _mm_storeu_ps(read[2] + n0 + j, row2);
                _mm_storeu_ps(read[3] + n0 + j, row3);
            }
            const __m128 total =
                _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_setzero_ps(), row0), row1), row2), row3);
            _mm_storeu_ps(sum + n0 + j, _mm_mul_ps(total, _mm_set1_ps(0.25f)));
            __m128 y[4] = {row0, row1, row2, row3};
            _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
            __m128 w[4];
            for (int k = 0; k < 4; ++k) {
                dampState = settle(_mm_add_ps(y[k], _mm_mul_ps(damp, _mm_sub_ps(dampState, y[k]))));
                lowState = settle(_mm_add_ps(lowState, _mm_mul_ps(_mm_sub_ps(dampState, lowState), lowCut)));
                w[k] = _mm_mul_ps(_mm_sub_ps(dampState, lowState), gain);
            }
            _MM_TRANSPOSE4_PS(w[0], w[1], w[2], w[3]);
            const __m128 in = _mm_loadu_ps(u + n0 + j);
            _mm_storeu_ps(line[0] + j, _mm_add_ps(_mm_add_ps(w[0], in), anti));
            _mm_storeu_ps(line[1] + j, _mm_add_ps(_mm_add_ps(w[1], in), anti));
            _mm_storeu_ps(line[2] + j, _mm_add_ps(_mm_add_ps(w[2], in), anti));
            _mm_storeu_ps(line[3] + j, _mm_add_ps(_mm_add_ps(w[3], in), anti));
        }
        for (; j < len; ++j) {
            const __m128 yv = _mm_setr_ps(line[0][j], line[1][j], line[2][j], line[3][j]);
            dampState = settle(_mm_add_ps(yv, _mm_mul_ps(damp, _mm_sub_ps(dampState, yv))));
            lowState = settle(_mm_add_ps(lowState, _mm_mul_ps(_mm_sub_ps(dampState, lowState), lowCut)));
            const __m128 wv = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(_mm_sub_ps(dampState, lowState), gain), _mm_set1_ps(u[n0 + j])), anti);
            alignas(16) float out[4];
            _mm_store_ps(out, wv);
            float total = 0.0f;
            for (int i = 0; i < 4; ++i) {
                if constexpr (!Flush) read[i][n0 + j] = line[i][j];
                total += line[i][j];
                line[i][j] = out[i];
            }
            sum[n0 + j] = total * 0.25f;
        }
        for (int i = 0; i < 4; ++i) {
            r.combIndices[i] += len;
            if (r.combIndices[i] == r.combLengths[i]) r.combIndices[i] = 0;
        }
        n0 += len;
    }
    _mm_storeu_ps(r.dampingStates, dampState);
    _mm_storeu_ps(r.lowCutStates, lowState);
    return _mm_movemask_ps(_mm_cmplt_ps(least, tiny)) != 0;
}

// The reverb without shimmer over one chunk of at most kReverbChunk frames, in
// passes: the pre-delay, the four combs side by side, each allpass over the
// chunk, then the gate and the mix. No comb or allpass feeds back within a
// chunk except through its own line position, which is read before it is
// written, so every value is the per-sample loop's, bit for bit.
void runChunkWithoutShimmer(Reverb& r, float* left, float* right, int m, float fb, float send) {
    alignas(16) float mono[kReverbChunk];
    alignas(16) float u[kReverbChunk];
    u[0] = 0.0f; // for the compiler: the pre-delay below sets every u the chunk uses
    alignas(16) float sum[kReverbChunk];
    alignas(16) float wetLeft[kReverbChunk];
    alignas(16) float wetRight[kReverbChunk];
    for (int n = 0; n < m; ++n) mono[n] = (left[n] + right[n]) * 0.5f;
    // The pre-delay in stretches where neither the write nor the read
    // position wraps. Sample by sample, each input is written, then the
    // delayed one read: a read at a position the stretch writes later (or
    // not at all) finds what the line held, one at a position the stretch
    // wrote before (a delay shorter than the stretch) that input. So the
    // stretch reads what the line held, writes, and takes the inputs for
    // the reads behind its own writes.
    {
        const std::int32_t size = r.preDelaySize;
        float* line = r.preDelayLine.data();
        std::int32_t w = r.preDelayWrite;
        std::int32_t at = w - r.preDelaySamples;
        if (at < 0) at += size;
        for (int n0 = 0; n0 < m;) {
            const int len = std::min({m - n0, size - w, size - at});
            for (int j = 0; j < len; ++j) u[n0 + j] = line[at + j];
            for (int j = 0; j < len; ++j) line[w + j] = mono[n0 + j];
            if (at <= w && w - at < len) {
                const int behind = w - at;
                for (int j = behind; j < len; ++j) u[n0 + j] = mono[n0 + j - behind];
            }
            w += len;
            if (w == size) w = 0;
            at += len;
            if (at == size) at = 0;
            n0 += len;
        }
        r.preDelayWrite = w;
    }
    // Only the first sample hears the shimmer's feedback (0 without shimmer
    // after it); the sum keeps the sample-by-sample form.
    const float feedback0 = send * r.shimmerFeedback;
    const float feedbackRest = send * 0.0f;
    r.shimmerFeedback = 0.0f;
    r.shimmerLowCutState = 0.0f;
    u[0] = u[0] + feedback0;
    // Adding a zero of either sign changes at most the sign of a zero u,
    // which the combs' anti-denormal offset, added after u, erases; only a
    // NaN (an infinite send) is left to add.
    if (feedbackRest != 0.0f)
        for (int n = 1; n < m; ++n) u[n] = u[n] + feedbackRest;

    // Combs: first without the per-sample flush of the two states, which sits
    // on each comb's recurrence. The flush changes nothing unless some state
    // falls below the floor; if one did (or rests at 0, as before the first
    // pass through a comb), the chunk's combs are put back as they were and
    // run again the exact old way.
    alignas(16) float read[4][kReverbChunk];
    const CombStart start = saveCombs(r);
    if (runCombs<false>(r, m, fb, u, sum, read)) {
        restoreCombs(r, start, m, read);
        runCombs<true>(r, m, fb, u, sum, read);
    }

    // Allpasses A then B on the left, C then D on the right, each pair in
    // stretches where neither line wraps. Each position is read, then
    // written: no value of the stretch feeds another except through the
    // pair's own order, so four samples go at a time.
    auto allpassPair = [&r, m](int k, const float* in, float* out) {
        LineBuffer& firstLine = r.allpassLines[k];
        LineBuffer& secondLine = r.allpassLines[k + 1];
        const auto firstSize = static_cast<std::int32_t>(firstLine.size());
        const auto secondSize = static_cast<std::int32_t>(secondLine.size());
        std::int32_t& first = r.allpassIndices[k];
        std::int32_t& second = r.allpassIndices[k + 1];
        const __m128 g = _mm_set1_ps(0.7f);
        const __m128 anti = _mm_set1_ps(kAntiDenormal);
        for (int n0 = 0; n0 < m;) {
            const int len = std::min({m - n0, firstSize - first, secondSize - second});
            float* a = firstLine.data() + first;
            float* b = secondLine.data() + second;
            int j = 0;
#if defined(LUMO_REVERB_WIDE)
            const __m256 g8 = _mm256_set1_ps(0.7f);
            const __m256 anti8 = _mm256_set1_ps(kAntiDenormal);
            for (; j + 8 <= len; j += 8) {
                const __m256 da = _mm256_loadu_ps(a + j);
                const __m256 wa = _mm256_add_ps(_mm256_loadu_ps(in + n0 + j), _mm256_mul_ps(g8, da));
                _mm256_storeu_ps(a + j, _mm256_add_ps(wa, anti8));
                const __m256 ya = _mm256_sub_ps(da, _mm256_mul_ps(g8, wa));
                const __m256 db = _mm256_loadu_ps(b + j);
                const __m256 wb = _mm256_add_ps(ya, _mm256_mul_ps(g8, db));
                _mm256_storeu_ps(b + j, _mm256_add_ps(wb, anti8));
                _mm256_storeu_ps(out + n0 + j, _mm256_sub_ps(db, _mm256_mul_ps(g8, wb)));
            }
#endif
            for (; j + 4 <= len; j += 4) {
                const __m128 da = _mm_loadu_ps(a + j);
                const __m128 wa = _mm_add_ps(_mm_loadu_ps(in + n0 + j), _mm_mul_ps(g, da));
                _mm_storeu_ps(a + j, _mm_add_ps(wa, anti));
                const __m128 ya = _mm_sub_ps(da, _mm_mul_ps(g, wa));
                const __m128 db = _mm_loadu_ps(b + j);
                const __m128 wb = _mm_add_ps(ya, _mm_mul_ps(g, db));
                _mm_storeu_ps(b + j, _mm_add_ps(wb, anti));
                _mm_storeu_ps(out + n0 + j, _mm_sub_ps(db, _mm_mul_ps(g, wb)));
            }
            for (; j < len; ++j) {
                const float da = a[j];
                const float wa = in[n0 + j] + 0.7f * da;
                a[j] = wa + kAntiDenormal;
                const float ya = da - 0.7f * wa;
                const float db = b[j];
                const float wb = ya + 0.7f * db;
                b[j] = wb + kAntiDenormal;
                out[n0 + j] = db - 0.7f * wb;
            }
            first += len;
            if (first == firstSize) first = 0;
            second += len;
            if (second == secondSize) second = 0;
            n0 += len;
        }
    };
    allpassPair(0, sum, wetLeft);
    allpassPair(2, sum, wetRight);

    const bool gated = r.gate > 0.0f;
    if (!gated && !r.mix.ramp.moving()) {
        // A mix at rest: next() gives the same value every sample.
        const __m128 mv = _mm_set1_ps(r.mix.next());
        int n = 0;
#if defined(LUMO_REVERB_WIDE)
        const __m256 mv8 = _mm256_set1_ps(r.mix.ramp.current);
        for (; n + 8 <= m; n += 8) {
            const __m256 inL = _mm256_loadu_ps(left + n);
            const __m256 inR = _mm256_loadu_ps(right + n);
            _mm256_storeu_ps(left + n, _mm256_add_ps(inL, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(wetLeft + n), inL), mv8)));
            _mm256_storeu_ps(right + n, _mm256_add_ps(inR, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(wetRight + n), inR), mv8)));
        }
#endif
        for (; n + 4 <= m; n += 4) {
            const __m128 inL = _mm_loadu_ps(left + n);
            const __m128 inR = _mm_loadu_ps(right + n);
            _mm_storeu_ps(left + n, _mm_add_ps(inL, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(wetLeft + n), inL), mv)));
            _mm_storeu_ps(right + n, _mm_add_ps(inR, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(wetRight + n), inR), mv)));
        }
        const float mix = r.mix.ramp.current;
        for (; n < m; ++n) {
            const float inL = left[n], inR = right[n];
            left[n] = inL + (wetLeft[n] - inL) * mix;
            right[n] = inR + (wetRight[n] - inR) * mix;
        }
        return;
    }
    for (int n = 0; n < m; ++n) {
        float wetL = wetLeft[n];
        float wetR = wetRight[n];
        if (gated) {
            const float level = std::fabs(mono[n]);
            r.envelope += (level - r.envelope) * (level > r.envelope ? r.attackCoefficient : r.releaseCoefficient);
            r.envelope = flushTiny(r.envelope);
            const float target = r.envelope > 0.003f ? 1.0f : 0.0f;
            r.gateGain += (target - r.gateGain) * (target > r.gateGain ? r.openCoefficient : r.closeCoefficient);
            r.gateGain = flushTiny(r.gateGain);
            const float g = r.gateGain * r.gate + (1.0f - r.gate);
            wetL *= g;
            wetR *= g;
        }
        const float inL = left[n], inR = right[n];
        const float mv = r.mix.next();
        left[n] = inL + (wetL - inL) * mv;
        right[n] = inR + (wetR - inR) * mv;
    }
}
