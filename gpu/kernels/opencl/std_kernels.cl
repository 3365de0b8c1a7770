// The pass kernel: one work item per destination texel.

__kernel void kernel_morvanta_pass(read_only image2d_t source, write_only image2d_t destination) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_image_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    write_image(destination, read_image(source, texel.gid), texel.gid);
}
