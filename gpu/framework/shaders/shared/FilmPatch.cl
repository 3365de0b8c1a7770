// Drawing one damage patch: its picture flipped, scaled, turned and perspective-warped about its
// centre, then added to the image (or subtracted, for an inverse patch) by its luminance.
// Display-referred, [0, 1]. Positions are texel centres, as in Transformation.cl.

// What drawing a patch on a texture works out once, whichever texel it draws on.
typedef struct {
    int2 size; // the picture's texels
    float2 extent;
    // Where picture texel (0, 0) lies in the texture.
    int2 point;
    // The box of texture texels that look at the patch, inclusive.
    int2 lo;
    int2 hi;
    float sx;
    float sy;
    float aspect;
    float c; // cosine and sine of the turn
    float s;
} patch_place_t;

static inline patch_place_t patch_place(texture2d_r patch, int2 tex_size,
                                        __global const patch_params_t* params) {
    patch_place_t place;
    place.size = get_texture_dim(patch);
    place.extent = convert_float2(place.size);
    const int2 size = place.size;
    const float c = params->viewport_scale;
    const float2 at = params->position * convert_float2(tex_size);
    // Only texels near the patch look at it.
    const int2 offset = (int2)((int)ceil(size.x * c * 2.0f), (int)ceil(size.y * c * 2.0f));
    place.point = (int2)((int)(at.x - size.x / 2), (int)(at.y - size.y / 2));
    const int2 centre =
        (int2)((int)(at.x - ceil(size.x * 0.5f * c)), (int)(at.y - ceil(size.y * 0.5f * c)));
    place.lo = centre - offset;
    place.hi = centre + offset;
    place.sx = transformation_scale(params->scale.x);
    place.sy = transformation_scale(params->scale.y);
    place.aspect = (place.extent.x * place.sx) / (place.extent.y * place.sy);
    place.c = cos(params->angle);
    place.s = sin(params->angle);
    return place;
}

// The picture's texel seen at `gid` (picture texels from its top-left) of the undistorted
// picture, with the alpha of the texel at gid itself; false where the moved picture does not
// reach.
static inline bool patch_sample(const patch_place_t* place, texture2d_r patch, int2 gid,
                                __global const patch_params_t* params, float4* color) {
    const int2 size = place->size;
    if (params->flip_horizontal != 0u) {
        gid.x = size.x - 1 - gid.x;
    }
    if (params->flip_vertical != 0u) {
        gid.y = size.y - 1 - gid.y;
    }
    const float sx = place->sx;
    const float sy = place->sy;
    const float aspect = place->aspect;
    const float c = place->c;
    const float s = place->s;

    float2 uv = texel_centre(gid, size) - 0.5f;
    uv = mat2x2_mul_vec2((float4)(1.0f, 0.0f, 0.0f, 1.0f / aspect), uv);
    uv = mat2x2_mul_vec2((float4)(c / sx, s / sx, -s / sy, c / sy), uv);
    uv = mat2x2_mul_vec2((float4)(1.0f, 0.0f, 0.0f, aspect), uv);
    uv += 0.5f;

    __global const float* warp = params->warp;
    const float wx = uv.x;
    const float wy = 1.0f - uv.y;
    const float d = warp[2] * wx + warp[5] * wy + warp[8];
    // A matrix that maps everything to infinity (the all-zero record) draws nothing.
    if (!(fabs(d) > 1e-12f)) {
        return false;
    }
    uv = (float2)((warp[0] * wx + warp[3] * wy + warp[6]) / d,
                  1.0f - (warp[1] * wx + warp[4] * wy + warp[7]) / d);

    // floor(p) lies in [0, extent) exactly where p does, the extent being whole.
    const float2 p = uv * place->extent;
    if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < place->extent.x && p.y < place->extent.y)) {
        return false;
    }
    const float alpha = params->overlay != 0u ? sampled_color(patch, size, gid).w : 1.0f;
    *color = sampled_color(patch, size, convert_int2(p));
    color->w = alpha;
    return true;
}

// The colour of texel `gid` of a texture of `tex_size` texels after the patch.
static inline float4 patch_color_placed(const patch_place_t* place, float4 color, int2 gid,
                                        int2 tex_size, texture2d_r patch, texture2d_r damage_mask,
                                        __global const patch_params_t* params) {
    if (gid.x < place->lo.x || gid.x > place->hi.x || gid.y < place->lo.y || gid.y > place->hi.y) {
        return color;
    }
    const bool overlay = params->overlay != 0u;
    // Opaque black where the picture does not reach: it adds nothing, but an overlay covers.
    float4 sample = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (!patch_sample(place, patch, gid - place->point, params, &sample) && !overlay) {
        return color;
    }
    const int2 mask_size = get_texture_dim(damage_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        sample *= sampled_color(damage_mask, tex_size, gid);
    }
    const float o = lum(sample.xyz);
    // A black sample leaves the colour as it is.
    if (o == 0.0f && !overlay) {
        return color;
    }
    const float4 origin = sample;
    const float q = params->opacity * (params->inverse != 0u ? 0.99f * o * o : 1.0f);
    // Dust and scratches tint warm: less green, still less red.
    sample.y *= sqrt(q * powf(o, 1.8f));
    sample.x *= sqrt(q * powf(o, 4.0f));
    sample = mix(origin, sample, params->chromaticity);
    // Damage marks the picture's colours; its alpha stays (an inverse patch would otherwise
    // punch a hole in it).
    float4 result;
    if (!overlay) {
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

// The patch on one texel, everything worked out there: the form the run kernels are held to.
static inline float4 patch_color_one(Texel2d tex, float4 color, texture2d_r patch,
                                     texture2d_r damage_mask,
                                     __global const patch_params_t* params) {
    const patch_place_t place = patch_place(patch, tex.size, params);
    return patch_color_placed(&place, color, tex.gid, tex.size, patch, damage_mask, params);
}
