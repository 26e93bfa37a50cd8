// Spheres and tori drawn in the current modelview matrix, centred at its
// origin (tori around the z axis).
#pragma once

void DrawSolidSphere(double radius, int slices, int stacks);
void DrawWireSphere(double radius, int slices, int stacks);
void DrawSolidTorus(double innerRadius, double outerRadius, int nsides, int rings);
void DrawWireTorus(double innerRadius, double outerRadius, int nsides, int rings);
