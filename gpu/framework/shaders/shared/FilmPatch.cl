// Drawing one damage patch: its picture flipped, scaled, turned and perspective-warped about its
// centre, then added to the image (or subtracted, for an inverse patch) by its luminance.
// Display-referred, [0, 1]. Positions are texel centres, as in Transformation.cl.

// The patch texel seen at `gid` (patch texels from its top-left) of the undistorted patch;
// opaque black where the moved picture does not reach, which adds nothing.
static inline float4 affine_and_warp_2d_transform(texture2d_r patch, int2 size, int2 gid,
                                                  float scale_x, float scale_y, float angle,
                                                  __global const float* warp, uint flip_horizontal,
                                                  uint flip_vertical) {
    const float4 black = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (flip_horizontal != 0u) {
        gid.x = size.x - 1 - gid.x;
    }
    if (flip_vertical != 0u) {
        gid.y = size.y - 1 - gid.y;
    }
    const float alpha = sampled_color(patch, size, gid).w;
    const float sx = transformation_scale(scale_x);
    const float sy = transformation_scale(scale_y);
    const float2 extent = convert_float2(size);
    const float aspect = (extent.x * sx) / (extent.y * sy);
    const float c = cos(angle);
    const float s = sin(angle);

    float2 uv = texel_centre(gid, size) - 0.5f;
    uv = mat2x2_mul_vec2((float4)(1.0f, 0.0f, 0.0f, 1.0f / aspect), uv);
    uv = mat2x2_mul_vec2((float4)(c / sx, s / sx, -s / sy, c / sy), uv);
    uv = mat2x2_mul_vec2((float4)(1.0f, 0.0f, 0.0f, aspect), uv);
    uv += 0.5f;

    const float wx = uv.x;
    const float wy = 1.0f - uv.y;
    const float d = warp[2] * wx + warp[5] * wy + warp[8];
    // A matrix that maps everything to infinity (the all-zero record) draws nothing.
    if (!(fabs(d) > 1e-12f)) {
        return black;
    }
    uv = (float2)((warp[0] * wx + warp[3] * wy + warp[6]) / d,
                  1.0f - (warp[1] * wx + warp[4] * wy + warp[7]) / d);

    const float2 p = floor(uv * extent);
    if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < extent.x && p.y < extent.y)) {
        return black;
    }
    float4 color = sampled_color(patch, size, convert_int2(p));
    color.w = alpha;
    return color;
}

static inline float4 patch_color_one(Texel2d tex, float4 color, texture2d_r patch,
                                     texture2d_r damage_mask,
                                     __global const patch_params_t* params) {
    const int2 size = get_texture_dim(patch);
    const float c = params->viewport_scale;
    const float2 at = params->position * convert_float2(tex.size);
    // Only texels near the patch look at it.
    const int2 offset = (int2)((int)ceil(size.x * c * 2.0f), (int)ceil(size.y * c * 2.0f));
    const int2 point = (int2)((int)(at.x - size.x / 2), (int)(at.y - size.y / 2));
    const int2 centre =
        (int2)((int)(at.x - ceil(size.x * 0.5f * c)), (int)(at.y - ceil(size.y * 0.5f * c)));
    if (tex.gid.x < centre.x - offset.x || tex.gid.x > centre.x + offset.x ||
        tex.gid.y < centre.y - offset.y || tex.gid.y > centre.y + offset.y) {
        return color;
    }
    float4 sample = affine_and_warp_2d_transform(patch, size, tex.gid - point, params->scale.x,
                                                 params->scale.y, params->angle, params->warp,
                                                 params->flip_horizontal, params->flip_vertical);
    const int2 mask_size = get_texture_dim(damage_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        sample *= sampled_color(damage_mask, tex.size, tex.gid);
    }
    const float o = lum(sample.xyz);
    const float4 origin = sample;
    const float q = params->opacity * (params->inverse != 0u ? 0.99f * o * o : 1.0f);
    // Dust and scratches tint warm: less green, still less red.
    sample.y *= sqrt(q * powf(o, 1.8f));
    sample.x *= sqrt(q * powf(o, 4.0f));
    sample = mix(origin, sample, params->chromaticity);
    // Damage marks the picture's colours; its alpha stays (an inverse patch would otherwise
    // punch a hole in it).
    float4 result;
    if (params->overlay == 0u) {
        sample = clamp(params->inverse != 0u ? color - sample : color + sample, 0.0f, 1.0f);
        result = mix(color, sample, o * params->opacity);
    } else {
        const float w = sample.w;
        if (params->inverse != 0u) {
            sample = 1.0f - sample;
        }
        result = mix(color, sample, w * params->opacity);
    }
    result.w = color.w;
    return result;
}
