var T = {};
