// Chromatic-aberration reduction: the fringe mask found on a reduced copy, the chroma average
// that evens out colour fringes along one axis per pass, and the full-resolution reduction.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

// Replaces a and b of each texel by their mean over 2 size + 1 texels along `step`, keeping its
// lightness and alpha.
__kernel void kernel_saturation_average(texture2d_r source, texture2d_w destination, int size,
                                        int2 step) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    // The texel itself at equal sizes (morph_position,
    // gpu/framework/shaders/generic/MorphKernel.cl).
    const int2 g = morph_position(texel.gid, texel.size, get_texture_dim(source));
    float2 sum = (float2)(0.0f);
    for (int j = -size; j <= size; ++j) {
        sum += VEXrgb2lab(read_image(source, g + j * step).xyz).yz;
    }
    const float4 centre = read_image(source, g);
    const float3 lab = VEXrgb2lab(centre.xyz);
    const float2 ab = sum / (float)(2 * size + 1);
    write_image(destination, (float4)(VEXlab2rgb((float3)(lab.x, ab)), centre.w), texel.gid);
}

// The fringe mask on the reduced image: where an edge (`ca_path`, the edge map) lies next to a
// blurred highlight, how far the colour moves when its fringe hue is pulled towards grey.
__kernel void kernel_ca_reduction_overlay(texture2d_r source, texture2d_w destination,
                                          texture2d_r ca_path, texture2d_r ca_highlights,
                                          float ca_reduction, float ca_details) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(source, texel.size, texel.gid);
    const float4 path = sampled_color(ca_path, texel.size, texel.gid);
    const float l = lum(sampled_color(ca_highlights, texel.size, texel.gid).xyz);
    const float p = path.x + path.y + path.z;

    const float t = smoothstep(0.5f, 1.0f, l);
    const float u = t * (1.0f - (t - smoothstep(0.0f, 0.2f, 1.0f - l)));
    const float m = u * smoothstep(0.2f, 1.0f, p);

    // Fringe hues lie near red and purple: the same saturation and value at hue 0, faded to grey
    // as the hue moves away.
    const float3 hsv = VEXrgb2hsv(c.xyz);
    const float k = clamp(4.0f * hsv.x, 0.0f, 1.0f);
    const float3 q = VEXhsv2rgb((float3)(0.0f, hsv.y, hsv.z));
    const float grey = 0.299f * c.x + 0.587f * c.y + 0.114f * c.z;
    const float4 f = (float4)(mix(q, (float3)(grey), k), c.w);

    const float h3 = hsv.x * hsv.x * hsv.x;
    const float w =
        m * clamp(2.0f * ca_reduction * clamp(1.0f - 0.7f * h3, 0.0f, 1.0f), 0.0f, 1.0f);
    const float4 g = mix(c, f, w);
    const float3 mask = smoothstep(0.0f, 1.0f, (c.xyz - g.xyz) * ca_details * 8.0f);
    write_image(destination, (float4)(mask, c.w), texel.gid);
}

// Full resolution: the masked texels take the averaged chroma and keep their own lightness.
__kernel void kernel_ca_reduction(texture2d_r source, texture2d_w destination, texture2d_r ca_path,
                                  texture2d_r average_text) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(source, texel.size, texel.gid);
    const float4 path = sampled_color(ca_path, texel.size, texel.gid);
    const float m = smoothstep(0.5f, 1.0f, 1.1f * path.x + 0.8f * path.y + 1.1f * path.z);
    // Unmasked texels (most of them) keep their chroma, and the Lab round trip of a colour gives
    // it back clamped to the display range (within 1e-4, the rounding of the two matrices): taken
    // directly.
    if (!(m > 0.0f) && all(isfinite(c.xyz))) {
        write_image(destination, (float4)(clamp(c.xyz, 0.0f, 1.0f), c.w), texel.gid);
        return;
    }
    float3 lab = VEXrgb2lab(c.xyz);
    if (m > 0.0f) {
        // Only masked texels read the average.
        const float4 average = sampled_color(average_text, texel.size, texel.gid);
        const float3 average_lab = VEXrgb2lab(average.xyz);
        lab.y = mix(lab.y, average_lab.y, m);
        lab.z = mix(lab.z, average_lab.z, m);
    }
    write_image(destination, (float4)(VEXlab2rgb(lab), c.w), texel.gid);
}

// The source's lightness with the average image's chroma.
__kernel void kernel_saturation_mix(texture2d_r source, texture2d_w destination,
                                    texture2d_r average) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(source, texel.size, texel.gid);
    const float3 lab = VEXrgb2lab(c.xyz);
    const float3 average_lab = VEXrgb2lab(sampled_color(average, texel.size, texel.gid).xyz);
    write_image(destination, (float4)(VEXlab2rgb((float3)(lab.x, average_lab.yz)), c.w), texel.gid);
}
